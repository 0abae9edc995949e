/*
 * Runs the application's app_ready on the calling thread and answers null before the dispatcher
 * call returns.
 */
#include "main/dispatch.h"

namespace varno::main {

void register_shell_commands(CommandTable& table)
{
    table.add_now("app_ready", [](CommandArgs& args) {
        auto app = args.app();
        return args.run([&] {
            app->app_ready();
            return resolve_command_unit();
        });
    });
}

}

// The application behind the splash: loaded by the executable (main.cpp) once the splash has
// painted, so that the web engine's libraries are bound only then. Builds the built-in
// configuration on a large-stack thread, then the web-view application, whose main loop runs
// until the main window closes.
#include "common/thread_pool.h"
#include "config/app_context.h"
#include "db/import/import_rows.h"
#include "main/app_main.h"
#include "main/app_setup.h"
#include "platform/file_dialogs_gtk.h"
#include "platform/main_thread.h"
#include "webapp/app.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

namespace varno::main {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

// One line on stderr, then exit code 101. Nothing else of the program runs at exit.
[[noreturn]] void fatal(std::string const& message)
{
    std::cerr << message << '\n';
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(101);
}

struct ContextJob {
    config::EmbeddedAssetTable assets;
    std::optional<Result<config::AppContext>> result;
};

void* build_context(void* data) noexcept
{
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->result.emplace(config::build_app_context(std::move(job->assets)));
    } catch (std::exception const& e) {
        job->result.emplace(Error { e.what() });
    }
    return nullptr;
}

// Builds the application context on a thread with an 8 MiB stack and waits for it.
config::AppContext build_context_on_thread(config::EmbeddedAssetTable assets)
{
    ContextJob job { std::move(assets), std::nullopt };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_size);
    pthread_t thread;
    int failed = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (failed)
        fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(failed));
    pthread_join(thread, nullptr);
    if (!job.result || !*job.result) {
        fatal("the generated application context failed during creation: " +
            (job.result ? job.result->error().what : std::string("no result")));
    }
    return std::move(**job.result);
}

}

}

extern "C" void varno_app_main(varno::main::AppStart const* start)
{
    using namespace varno;
    using namespace varno::main;
    platform::set_main_thread();
    auto closer = std::make_shared<SplashCloser>();
    closer->callback = start->close_splash;

    webapp::Builder builder;
    builder.plugin(webapp::shell_plugin())
        .setup([closer](webapp::App& app) { return app_setup(app, closer); })
        .invoke_handler(invoke_command)
        .on_app_ready(app_ready)
        .allow_automation(start->automation);

    auto context = build_context_on_thread(config::build_embedded_asset_table());
    if (auto background = stored_window_background()) {
        for (auto& window : context.config.app.windows) {
            if (window.label == "main")
                window.background_color = *background;
        }
    }
    platform::install_gtk_file_dialogs();
    auto app = builder.build(std::move(context));
    if (!app)
        fatal("error while running application: " + app.error().what);
    int code = (*app)->run();
    // The commands the page sent before the window closed still run, out of sight; an import
    // still writing is dropped, as the close's question told the author, and a file dialog can no
    // longer show. Damage one of them meets in a data file is told after them, and ends the
    // program with 101.
    db::stop_imports();
    platform::dismiss_gtk_file_dialogs();
    (*app)->hide_windows();
    if (!finish_commands(std::chrono::steady_clock::now() + std::chrono::seconds(10)))
        std::cerr << "commands still running at the end of the process\n";
    end_if_damage_met(**app);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

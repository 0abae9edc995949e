#include "main/app_setup.h"

#include "common/events.h"
#include "db/connection.h"
#include "main/dispatch.h"
#include "platform/data_dir.h"
#include "platform/error_dialog_gtk.h"
#include "webapp/app.h"

#include <iostream>

namespace varno {

namespace {

// What the dispatcher hands to command rows: the application and its databases. Filled once by
// the setup hook, before the first call; read-only afterwards.
CommandState command_state;

void emit_backend_ready(webapp::App& app)
{
    app.emit(events::backend_ready, "null");
}

void close_splash(webapp::App& app)
{
    auto closer = app.states().try_get<SplashCloser>();
    if (!closer)
        return;
    std::lock_guard lock(closer->mutex);
    if (closer->callback) {
        auto close = std::move(*closer->callback);
        closer->callback.reset();
        close();
    }
}

// Start-up cannot go on without its data files: before it ends, the author sees why and where,
// in both of the program's languages. Nothing has been written to the file.
Error refuse_data_file(webapp::App& app, std::filesystem::path const& file, Error error)
{
    close_splash(app);
    platform::show_error_dialog("تعذّر فتح ملف البيانات.\nThe data file cannot be opened.",
        file.string() + "\n\n" + error.what + "\n\nلم يتغيّر شيء في الملف.\nNothing in the file was changed.");
    return error;
}

}

Result<Done> app_setup(webapp::App& app, std::shared_ptr<SplashCloser> closer)
{
    app.states().manage<SplashCloser>(std::move(closer));

    auto novels = db::open_novels_db();
    if (!novels)
        return refuse_data_file(app, platform::app_data_dir() / "novels.db", novels.error());
    auto chat = db::open_chat_db();
    if (!chat)
        return refuse_data_file(app, platform::app_data_dir() / "chat.db", chat.error());
    auto novels_db = std::make_shared<db::NovelsDb>(std::move(*novels));
    auto chat_db = std::make_shared<db::ChatDb>(std::move(*chat));
    app.states().manage<db::NovelsDb>(novels_db);
    app.states().manage<db::ChatDb>(chat_db);

    // The App outlives every call: it lives until the process ends.
    command_state.set_app(std::shared_ptr<AppHandle>(&app, [](AppHandle*) { }));
    command_state.manage(novels_db);
    command_state.manage(chat_db);

    app.spawn([&app] { emit_backend_ready(app); });
    return Done {};
}

void app_ready(webapp::App& app)
{
    auto closer = app.states().try_get<SplashCloser>();
    if (!closer) {
        std::cerr << "state not managed: SplashCloser\n";
        std::fflush(stderr);
        std::_Exit(101);
    }
    {
        std::lock_guard lock(closer->mutex);
        if (closer->callback) {
            auto close = std::move(*closer->callback);
            closer->callback.reset();
            close();
        }
    }
    auto* window = app.window("main");
    if (!window)
        return;
    window->show_animated(200);
    window->show();
    window->focus();
}

bool invoke_command(webapp::App&, webapp::Invoke& call)
{
    CommandCall command { .name = call.command,
        .args = std::move(call.args),
        .bytes_payload = false,
        .responder = CommandResponder(call.command, [responder = call.responder](CommandReply reply) {
            if (reply.resolved)
                responder.resolve(std::move(reply.text));
            else
                responder.reject(std::move(reply.text));
        }) };
    dispatch_or_reject(std::move(command), command_state);
    return true;
}


}

// Process entry: the splash first, then the built-in configuration on a large-stack thread,
// then the web-view application, whose main loop runs until the main window closes.
#include "config/app_context.h"
#include "main/app_setup.h"
#include "platform/file_dialogs_gtk.h"
#include "platform/startup_trace.h"
#include "splash/splash_window.h"
#include "webapp/app.h"
#include "webapp/main_thread.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

namespace varno {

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
    EmbeddedAssetTable assets;
    std::optional<Result<AppContext>> result;
};

void* build_context(void* data) noexcept
{
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->result.emplace(build_app_context(std::move(job->assets)));
    } catch (std::exception const& e) {
        job->result.emplace(Error { e.what() });
    }
    return nullptr;
}

// Builds the application context on a thread with an 8 MiB stack and waits for it.
AppContext build_context_on_thread(EmbeddedAssetTable assets)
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

[[noreturn]] void async_main(bool automation)
{
    auto flag = splash::start_splash();
    splash::wait_for_splash_paint(1000);

    auto closer = std::make_shared<SplashCloser>();
    closer->callback = [flag]() mutable { splash::close_splash(flag); };
    flag.reset();

    webapp::Builder builder;
    builder.plugin(webapp::shell_plugin())
        .setup([closer](webapp::App& app) { return app_setup(app, closer); })
        .invoke_handler(invoke_command)
        .on_app_ready(app_ready)
        .allow_automation(automation);

    auto context = build_context_on_thread(build_embedded_asset_table());
    platform::install_gtk_file_dialogs();
    auto app = builder.build(std::move(context));
    if (!app)
        fatal("error while running application: " + app.error().what);
    int code = (*app)->run();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

}

void program_main(int argc, char** argv)
{
    startup_trace("main-entered");
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            automation = true;
    }
    g_set_prgname("varno-novels");
    if (!gtk_init_check(&argc, &argv))
        fatal("cannot open a display: the application needs a graphical display (DISPLAY or WAYLAND_DISPLAY)");
    webapp::set_main_thread();
    async_main(automation);
}

}

int main(int argc, char** argv)
{
    varno::program_main(argc, argv);
    return 0;
}

#include "platform/main_thread.h"

#include <glib.h>

#include <iostream>
#include <thread>

namespace varno::platform {

namespace {

std::thread::id main_thread_id;

gboolean run_work(gpointer data) noexcept
{
    auto* work = static_cast<std::function<void()>*>(data);
    try {
        (*work)();
    } catch (std::exception const& e) {
        std::cerr << "platform: main-thread task failed: " << e.what() << '\n';
    }
    return G_SOURCE_REMOVE;
}

void delete_work(gpointer data) noexcept
{
    delete static_cast<std::function<void()>*>(data);
}

}

void set_main_thread()
{
    main_thread_id = std::this_thread::get_id();
}

bool on_main_thread()
{
    return std::this_thread::get_id() == main_thread_id;
}

void run_on_main(std::function<void()> work)
{
    if (on_main_thread()) {
        work();
        return;
    }
    // Always queued: g_main_context_invoke would run the work on the calling thread whenever no
    // thread owns the main context, as before the main loop starts and after it ends.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_work, new std::function<void()>(std::move(work)), delete_work);
}

}

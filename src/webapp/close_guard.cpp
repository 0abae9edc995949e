#include "webapp/close_guard.h"

#include "webapp/bridge_names.h"

#include <iostream>
#include <string>
#include <utility>

namespace varno::webapp {

namespace {

struct PendingAnswer {
    CloseGuard* guard;
    unsigned request;
};

// The script's answer and the request it answers. `cancelled` when the guard went first; a
// failure is said on standard error with `what`, and leaves no value.
struct Finished {
    PendingAnswer pending;
    platform::GObjectPtr<JSCValue> value;
    bool cancelled = false;
};

Finished finish(GObject* view, GAsyncResult* result, gpointer data, char const* what)
{
    Finished finished { *static_cast<PendingAnswer*>(data), {}, false };
    delete static_cast<PendingAnswer*>(data);
    GError* error = nullptr;
    finished.value.reset(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
    if (!finished.value) {
        finished.cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (!finished.cancelled)
            std::cerr << "webapp: " << what << ": " << error->message << '\n';
        g_clear_error(&error);
    }
    return finished;
}

}

CloseGuard::CloseGuard(WebKitWebView* view, std::function<void()> close)
    : m_view(platform::ref_gobject(view))
    , m_cancellable(g_cancellable_new())
    , m_close(std::move(close))
{
}

CloseGuard::~CloseGuard()
{
    g_cancellable_cancel(m_cancellable.get());
}

void CloseGuard::request(bool page_ready)
{
    if (!page_ready) {
        m_close();
        return;
    }
    // Only false keeps the window: a page without the function (or a failed one) cannot ask.
    std::string body = std::string("const ask = window.") + close_request_function_name +
        "; if (typeof ask !== 'function') return true; return (await ask()) !== false;";
    auto* pending = new PendingAnswer { this, ++m_latest };
    webkit_web_view_call_async_javascript_function(m_view.get(), body.c_str(), -1, nullptr, nullptr,
        nullptr, m_cancellable.get(), on_answer, pending);
}

void CloseGuard::on_answer(GObject* view, GAsyncResult* result, gpointer data) noexcept
{
    auto const answer = finish(view, result, data, "the page could not answer the close request");
    if (answer.cancelled)
        return;
    auto& guard = *answer.pending.guard;
    // Only false keeps the window; a page that could not answer cannot ask.
    bool const keep = answer.value && jsc_value_is_boolean(answer.value.get()) && !jsc_value_to_boolean(answer.value.get());
    if (keep || answer.pending.request != guard.m_latest)
        return;
    guard.close_when_handed_over(answer.pending.request);
}

// Calls the page posted just before it agreed may still be on their way to the handler (a
// large one is uploaded in pieces first): the window closes once the bridge has handed them
// over, or after a while if it cannot say. Their commands then run before the process ends.
void CloseGuard::close_when_handed_over(unsigned request)
{
    std::string body = std::string("const handed = window.") + handed_over_function_name +
        "; if (typeof handed === 'function') await Promise.race([handed(), "
        "new Promise((resolve) => setTimeout(resolve, 10000))]); return true;";
    webkit_web_view_call_async_javascript_function(m_view.get(), body.c_str(), -1, nullptr, bridge_world_name,
        nullptr, m_cancellable.get(), on_handed_over, new PendingAnswer { this, request });
}

void CloseGuard::on_handed_over(GObject* view, GAsyncResult* result, gpointer data) noexcept
{
    auto const answer = finish(view, result, data, "the bridge could not say its calls were handed over");
    auto const& pending = answer.pending;
    if (answer.cancelled)
        return;
    if (pending.request != pending.guard->m_latest)
        return;   // a later request asks the page again
    try {
        pending.guard->m_close();
    } catch (std::exception const& e) {
        std::cerr << "webapp: close failed: " << e.what() << '\n';
    }
}

}

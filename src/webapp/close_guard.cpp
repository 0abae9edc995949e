#include "webapp/close_guard.h"

#include "webapp/bridge_names.h"

#include <iostream>
#include <optional>
#include <string>
#include <utility>

namespace varno::webapp {

namespace {

struct PendingAnswer {
    CloseGuard* guard;
    unsigned request;
};

// A script's value. `cancelled` when the guard (or the page it watched) went first; a failure
// leaves no value, and is said on standard error with `what` unless that is null.
struct Finished {
    platform::GObjectPtr<JSCValue> value;
    bool cancelled = false;
};

Finished finish(GObject* view, GAsyncResult* result, char const* what)
{
    Finished finished;
    GError* error = nullptr;
    finished.value.reset(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
    if (!finished.value) {
        finished.cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (!finished.cancelled && what)
            std::cerr << "webapp: " << what << ": " << error->message << '\n';
        g_clear_error(&error);
    }
    return finished;
}

// The value's text, or nothing when it is not a string.
std::optional<std::string> text_of(JSCValue* value)
{
    if (!value || !jsc_value_is_string(value))
        return std::nullopt;
    char* raw = jsc_value_to_string(value);
    std::string text = raw ? raw : "";
    g_free(raw);
    return text;
}

void remove_source(guint& source)
{
    if (source)
        g_source_remove(std::exchange(source, 0));
}

}

CloseGuard::CloseGuard(GtkWindow* window, WebKitWebView* view, std::function<void()> close)
    : m_window(window)
    , m_view(platform::ref_gobject(view))
    , m_cancellable(g_cancellable_new())
    , m_close(std::move(close))
{
}

CloseGuard::~CloseGuard()
{
    g_cancellable_cancel(m_cancellable.get());
    if (m_language_watch)
        g_cancellable_cancel(m_language_watch.get());
    remove_source(m_answer_timer);
    remove_source(m_hand_over_timer);
    take_question_back();
}

void CloseGuard::request(bool page_ready)
{
    if (!page_ready) {
        close();
        return;
    }
    if (m_question) {
        gtk_window_present(GTK_WINDOW(m_question));
        return;
    }
    // Only false keeps the window: a page without the function (or a failed one) cannot ask.
    std::string body = std::string("const ask = window.") + close_request_function_name +
        "; if (typeof ask !== 'function') return true; return (await ask()) !== false;";
    auto* pending = new PendingAnswer { this, ++m_latest };
    webkit_web_view_call_async_javascript_function(m_view.get(), body.c_str(), -1, nullptr, nullptr,
        nullptr, m_cancellable.get(), on_answer, pending);
    if (!m_probing)
        probe_page();
    else if (!m_answer_timer)
        ask_author();   // silent since an earlier request, for the whole limit and more
}

// The question's answer may take the author's time; the probe behind it answers as soon as the
// page's thread is free to run it. Only a page that does not run it within the limit is busy.
void CloseGuard::probe_page()
{
    m_probing = true;
    webkit_web_view_call_async_javascript_function(m_view.get(), "return document.documentElement.lang;", -1,
        nullptr, bridge_world_name, nullptr, m_cancellable.get(), on_probe, this);
    m_answer_timer = g_timeout_add(page_answer_limit_ms, [](gpointer data) noexcept -> gboolean {
        auto* guard = static_cast<CloseGuard*>(data);
        guard->m_answer_timer = 0;
        guard->ask_author();
        return G_SOURCE_REMOVE;
    }, this);
}

void CloseGuard::on_probe(GObject* view, GAsyncResult* result, gpointer data) noexcept
{
    auto const probe = finish(view, result, "the page could not answer the probe");
    if (probe.cancelled)
        return;
    auto& guard = *static_cast<CloseGuard*>(data);
    guard.m_probing = false;
    remove_source(guard.m_answer_timer);
    if (auto lang = text_of(probe.value.get()))
        guard.m_language = interface_language(*lang);
    // The page answers for itself again.
    guard.take_question_back();
}

void CloseGuard::ask_author()
{
    if (m_question) {
        gtk_window_present(GTK_WINDOW(m_question));
        return;
    }
    std::cerr << "webapp: the page has not answered the close request; the window asks\n";
    m_question = ask_close_question(m_window, m_language, [this](bool close_now) {
        m_question = nullptr;
        if (close_now)
            close();
    });
}

void CloseGuard::take_question_back()
{
    if (m_question)
        gtk_widget_destroy(std::exchange(m_question, nullptr));
}

void CloseGuard::close()
{
    take_question_back();
    remove_source(m_answer_timer);
    remove_source(m_hand_over_timer);
    try {
        m_close();
    } catch (std::exception const& e) {
        std::cerr << "webapp: close failed: " << e.what() << '\n';
    }
}

void CloseGuard::on_answer(GObject* view, GAsyncResult* result, gpointer data) noexcept
{
    auto const pending = *static_cast<PendingAnswer*>(data);
    delete static_cast<PendingAnswer*>(data);
    auto const answer = finish(view, result, "the page could not answer the close request");
    if (answer.cancelled)
        return;
    auto& guard = *pending.guard;
    guard.take_question_back();
    // Only false keeps the window; a page that could not answer cannot ask.
    bool const keep = answer.value && jsc_value_is_boolean(answer.value.get()) && !jsc_value_to_boolean(answer.value.get());
    if (keep || pending.request != guard.m_latest)
        return;
    guard.close_when_handed_over(pending.request);
}

// Calls the page posted just before it agreed may still be on their way to the handler (a large
// one is uploaded in pieces first): the window closes once the bridge has handed them over, or
// after hand_over_limit_ms if it cannot say, counted here and in the page. Their commands then run
// before the process ends.
void CloseGuard::close_when_handed_over(unsigned request)
{
    std::string body = std::string("const handed = window.") + handed_over_function_name +
        "; if (typeof handed === 'function') await Promise.race([handed(), "
        "new Promise((resolve) => setTimeout(resolve, " + std::to_string(hand_over_limit_ms) + "))]); return true;";
    webkit_web_view_call_async_javascript_function(m_view.get(), body.c_str(), -1, nullptr, bridge_world_name,
        nullptr, m_cancellable.get(), on_handed_over, new PendingAnswer { this, request });
    remove_source(m_hand_over_timer);
    m_hand_over_timer = g_timeout_add(hand_over_limit_ms, [](gpointer data) noexcept -> gboolean {
        auto* guard = static_cast<CloseGuard*>(data);
        guard->m_hand_over_timer = 0;
        std::cerr << "webapp: the bridge did not say its calls were handed over in time; closing\n";
        guard->close();
        return G_SOURCE_REMOVE;
    }, this);
}

void CloseGuard::on_handed_over(GObject* view, GAsyncResult* result, gpointer data) noexcept
{
    auto const pending = *static_cast<PendingAnswer*>(data);
    delete static_cast<PendingAnswer*>(data);
    auto const answer = finish(view, result, "the bridge could not say its calls were handed over");
    if (answer.cancelled)
        return;
    if (pending.request != pending.guard->m_latest)
        return;   // a later request asks the page again
    pending.guard->close();
}

void CloseGuard::page_loaded()
{
    if (m_language_watch)
        g_cancellable_cancel(m_language_watch.get());
    m_language_watch.reset(g_cancellable_new());
    watch_language("");
}

// The page's language, known ahead: a page too busy to answer the close cannot tell it then. The
// script answers the root element's language once it differs from the one known.
void CloseGuard::watch_language(char const* known)
{
    constexpr char const* body =
        "const root = document.documentElement;"
        "if (root.lang === known) await new Promise((resolve) => new MutationObserver((_, observer) => {"
        "  observer.disconnect(); resolve(); }).observe(root, { attributes: true, attributeFilter: ['lang'] }));"
        "return root.lang;";
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "known", g_variant_new_string(known));
    webkit_web_view_call_async_javascript_function(m_view.get(), body, -1, g_variant_builder_end(&arguments),
        bridge_world_name, nullptr, m_language_watch.get(), on_language, this);
}

void CloseGuard::on_language(GObject* view, GAsyncResult* result, gpointer data) noexcept
{
    // A page that goes ends the watch with a failure; the next one is watched anew.
    auto const answer = finish(view, result, nullptr);
    auto lang = answer.cancelled ? std::nullopt : text_of(answer.value.get());
    if (!lang)
        return;
    auto& guard = *static_cast<CloseGuard*>(data);
    guard.m_language = interface_language(*lang);
    guard.watch_language(lang->c_str());
}

}

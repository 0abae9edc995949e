#pragma once

// The window's close request asks the page first: the page's close-request function
// (bridge_names.h) answers true when nothing is unsaved or the author chose to leave, and false
// when the author keeps the text. A page that does not answer (its thread busy) does not hold the
// window: the window then asks the author itself whether to wait or to close now
// (webapp/close_question.h). Main thread only.
#include "platform/owned.h"
#include "webapp/close_question.h"

#include <functional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace varno::webapp {

// How long the page may take to show it is there to answer a close request before the window
// asks the author.
inline constexpr guint page_answer_limit_ms = 5000;
// How long the close waits, once the page agreed, for the calls it posted before to reach the
// handler.
inline constexpr guint hand_over_limit_ms = 10000;

class CloseGuard {
public:
    // `close` runs when the page agrees (or when no page can answer), or when the author chooses
    // to close a page that does not answer. The question shows over `window`.
    CloseGuard(GtkWindow* window, WebKitWebView* view, std::function<void()> close);
    ~CloseGuard();
    CloseGuard(CloseGuard const&) = delete;
    CloseGuard& operator=(CloseGuard const&) = delete;

    // Asks the page, or closes at once while the application's page is not loaded. A new request
    // replaces one still waiting: only the latest answer counts. When the page has not shown within
    // page_answer_limit_ms that it is there to answer, the window asks the author.
    void request(bool page_ready);

    // The application's page has loaded: its interface language is followed from now on, for the
    // window's own question.
    void page_loaded();

private:
    static void on_answer(GObject* view, GAsyncResult* result, gpointer pending) noexcept;
    static void on_handed_over(GObject* view, GAsyncResult* result, gpointer guard) noexcept;
    static void on_probe(GObject* view, GAsyncResult* result, gpointer guard) noexcept;
    static void on_language(GObject* view, GAsyncResult* result, gpointer guard) noexcept;
    void probe_page();
    void ask_author();
    void take_question_back();
    void close_when_handed_over(unsigned request);
    void watch_language(char const* known);
    void close();

    GtkWindow* m_window;
    platform::GObjectPtr<WebKitWebView> m_view;
    platform::GObjectPtr<GCancellable> m_cancellable;
    platform::GObjectPtr<GCancellable> m_language_watch;
    std::function<void()> m_close;
    unsigned m_latest = 0;
    InterfaceLanguage m_language = InterfaceLanguage::Arabic;
    bool m_probing = false;        // a probe is on its way: the page has not shown it is there
    guint m_answer_timer = 0;      // fires page_answer_limit_ms after the probe
    guint m_hand_over_timer = 0;   // fires hand_over_limit_ms after the page agreed
    GtkWidget* m_question = nullptr;   // the window's own question, while it shows
};

}

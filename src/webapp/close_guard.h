#pragma once

// The window's close request asks the page first: the page's close-request function
// (bridge_names.h) answers true when nothing is unsaved or the author chose to leave, and false
// when the author keeps the text. Main thread only.
#include "platform/owned.h"

#include <functional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace varno::webapp {

class CloseGuard {
public:
    // `close` runs when the page agrees (or when no page can answer).
    CloseGuard(WebKitWebView* view, std::function<void()> close);
    ~CloseGuard();
    CloseGuard(CloseGuard const&) = delete;
    CloseGuard& operator=(CloseGuard const&) = delete;

    // Asks the page, or closes at once while the application's page is not loaded. A new request
    // replaces one still waiting: only the latest answer counts.
    void request(bool page_ready);

private:
    static void on_answer(GObject* view, GAsyncResult* result, gpointer pending) noexcept;
    static void on_handed_over(GObject* view, GAsyncResult* result, gpointer guard) noexcept;
    void close_when_handed_over(unsigned request);

    platform::GObjectPtr<WebKitWebView> m_view;
    platform::GObjectPtr<GCancellable> m_cancellable;
    std::function<void()> m_close;
    unsigned m_latest = 0;
};

}

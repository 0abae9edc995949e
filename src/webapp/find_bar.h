#pragma once

// Ctrl+F: a bar under the page that finds text with WebKit's find controller. Its entry, the
// previous and next buttons, the count of matches and a close button; Enter finds the next
// match, Shift+Enter the previous one, Escape closes. The bar takes the page's interface language
// (local storage "lang") and the colours of its theme each time it opens or its entry takes the
// focus: its tooltips in that language, laid out right to left for Arabic. Main thread only.
#include "platform/owned.h"

#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace varno::webapp {

class FindBar {
public:
    // Puts `view` in a box above the bar's strip; widget() is what the window shows.
    explicit FindBar(WebKitWebView* view);
    ~FindBar();
    FindBar(FindBar const&) = delete;
    FindBar& operator=(FindBar const&) = delete;

    GtkWidget* widget() const { return m_box.get(); }
    // The open bar's strip (for the shell's test hooks).
    GtkWidget* strip() const { return m_revealer; }

    // Ctrl+F opens (or refocuses) the bar; Escape closes it while the focus is in it. True when
    // the key was taken.
    bool on_key(GdkEventKey const& event);

    void open();
    void close();
    void find_next();
    void find_previous();
    // Replaces the entry's text, as typing would.
    void set_text(std::string const& text);

    bool is_open() const;
    std::string text() const;
    // The matches of the last finished count; none while nothing is being found.
    std::optional<unsigned> match_count() const { return m_match_count; }
    bool is_right_to_left() const { return m_right_to_left; }
    // The GTK CSS that draws the bar in the page's theme; empty while GTK's own look is used.
    std::string const& theme_css() const { return m_theme_css; }

private:
    static gboolean on_focus(GtkWidget*, GdkEvent*, gpointer self) noexcept;
    static void on_search_changed(GtkEntry*, gpointer self) noexcept;
    static void on_activate(GtkEntry*, gpointer self) noexcept;
    static gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer self) noexcept;
    static void on_stop(GtkEntry*, gpointer self) noexcept;
    static void on_next(GtkWidget*, gpointer self) noexcept;
    static void on_previous(GtkWidget*, gpointer self) noexcept;
    static void on_close(GtkButton*, gpointer self) noexcept;
    static void on_counted(WebKitFindController*, unsigned count, gpointer self) noexcept;
    static void on_page(GObject* view, GAsyncResult* result, gpointer self) noexcept;

    void follow_page();
    void search();
    void show_count();
    void apply_language(bool arabic);
    void apply_theme(std::string css);

    // Released in the reverse of this order: the style, the cancellable, the four widgets, the
    // box, the find controller, the view.
    platform::GObjectPtr<WebKitWebView> m_view;
    platform::GObjectPtr<WebKitFindController> m_finder;
    platform::GObjectPtr<GtkWidget> m_box;
    platform::GObjectPtr<GtkWidget> m_close;
    platform::GObjectPtr<GtkWidget> m_next;
    platform::GObjectPtr<GtkWidget> m_previous;
    platform::GObjectPtr<GtkWidget> m_entry;
    platform::GObjectPtr<GCancellable> m_cancellable;
    platform::GObjectPtr<GtkCssProvider> m_style;
    GtkWidget* m_revealer = nullptr;   // held by m_box
    GtkWidget* m_count = nullptr;      // held by its row
    std::optional<unsigned> m_match_count;
    bool m_right_to_left = true;
    std::string m_theme_css;
};

}

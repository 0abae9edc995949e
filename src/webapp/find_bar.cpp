/*
 * Puts a search strip under a web view and drives WebKit's find controller from it. Typing leads
 * to search(), which starts both the highlighting and a separate count; the count comes back later
 * through on_counted() and is shown by show_count(). The strip takes its language and colours from
 * the page: follow_page() runs a script there, and on_page() applies the result. Callbacks carry a
 * plain pointer to the object, so the destructor has to disconnect the handlers and cancel the
 * scripts still running. Whether the bar is open is read from the revealer and not stored apart.
 */
#include "webapp/find_bar.h"

#include "webapp/shortcut_keys.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <string_view>

namespace varno::webapp {

using platform::GObjectPtr;
using platform::ref_gobject;
using platform::sink_gobject;

namespace {

// Counting stops here; more matches show as "1000+".
constexpr unsigned max_matches = 1000;
// Wrapping lets a step past the last match go on from the first.
constexpr auto find_options = static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE) |
    static_cast<guint32>(WEBKIT_FIND_OPTIONS_WRAP_AROUND);

// The bar's only words, in the page's two interface languages.
struct FindBarTexts {
    char const* find;
    char const* previous;
    char const* next;
    char const* count;
    char const* close;
};

constexpr FindBarTexts arabic_texts { .find = "البحث في الصفحة",
    .previous = "المطابقة السابقة",
    .next = "المطابقة التالية",
    .count = "عدد المطابقات",
    .close = "إغلاق" };

constexpr FindBarTexts english_texts { .find = "Find in page",
    .previous = "Previous match",
    .next = "Next match",
    .count = "Matches",
    .close = "Close" };

// What the bar takes from the page, as JSON text: the interface language from local storage
// (without one the page shows Arabic) and the colours of the page's theme.
constexpr char const* page_script = R"js(
let lang = null;
try { lang = localStorage.getItem('lang'); } catch (e) {}
const style = getComputedStyle(document.documentElement);
const colour = (name) => style.getPropertyValue(name).trim();
return JSON.stringify({ lang, bar: colour('--bg-secondary'), field: colour('--bg-primary'),
  text: colour('--text-primary'), line: colour('--border-control'), hover: colour('--bg-hover'),
  danger: colour('--text-danger') });
)js";

// Serves both as the widget's name and as the id selector in page_theme_css(); the two must agree
// or the colours reach nothing.
constexpr char const* bar_name = "find-bar";

// A CSS colour of the page as GTK's CSS writes it, or nothing when GTK cannot read it.
std::optional<std::string> gtk_colour(nlohmann::json const& page, char const* key)
{
    auto const found = page.find(key);
    GdkRGBA rgba;
    // The order matters: get_ref() is reached only for a string. A property the page does not
    // define comes as an empty text, which GDK refuses to parse.
    if (found == page.end() || !found->is_string()
        || !gdk_rgba_parse(&rgba, found->get_ref<std::string const&>().c_str()))
        return std::nullopt;
    // GDK writes the colour in its own notation, so "#ff0000" goes into the style sheet as
    // "rgb(255,0,0)". The text is newly allocated and has to be freed here.
    char* text = gdk_rgba_to_string(&rgba);
    std::string colour = text;
    g_free(text);
    return colour;
}

// The bar in the page's colours; empty (GTK's own look) when the page gave none it could read.
std::string page_theme_css(nlohmann::json const& page)
{
    auto bar = gtk_colour(page, "bar");
    auto field = gtk_colour(page, "field");
    auto text = gtk_colour(page, "text");
    auto line = gtk_colour(page, "line");
    auto hover = gtk_colour(page, "hover");
    auto danger = gtk_colour(page, "danger");
    // All six or none: a single missing colour gives up the whole theme, so that the page's text
    // colour never lands on a background of GTK's.
    if (!bar || !field || !text || !line || !hover || !danger)
        return {};
    // Every rule starts with this id because the provider is installed for the whole screen; an
    // unscoped rule would restyle the window's other widgets too.
    std::string const scope = std::string("#") + bar_name;
    // The entry's background image is turned off because a GTK theme may paint one over the
    // colour. The "error" class in the last rule is the one show_count() sets when nothing
    // matches.
    return scope + " { background-color: " + *bar + "; color: " + *text + "; }\n" +
        scope + " separator { background-color: " + *line + "; }\n" +
        scope + " label, " + scope + " button { color: " + *text + "; }\n" +
        scope + " button:hover { background-color: " + *hover + "; }\n" +
        scope + " entry { background-color: " + *field + "; background-image: none; color: " + *text +
        "; caret-color: " + *text + "; border-color: " + *line + "; box-shadow: none; }\n" +
        scope + " entry image { color: " + *text + "; }\n" +
        scope + " entry.error { color: " + *danger + "; }\n";
}

// Sets the direction on the widget and everything below it, since a child does not inherit its
// parent's. forall includes internal children.
void set_direction_tree(GtkWidget* widget, GtkTextDirection direction)
{
    gtk_widget_set_direction(widget, direction);
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                set_direction_tree(child, static_cast<GtkTextDirection>(GPOINTER_TO_INT(data)));
            },
            GINT_TO_POINTER(direction));
    }
}

GtkWidget* icon_button(char const* icon)
{
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    return button;
}

}

FindBar::FindBar(WebKitWebView* view)
    : m_view(ref_gobject(view))
    , m_finder(ref_gobject(webkit_web_view_get_find_controller(view)))
    , m_cancellable(g_cancellable_new())
    , m_style(gtk_css_provider_new())
{
    // References of our own besides the ones their row takes: the handlers connected below are
    // disconnected in the destructor, which may run after the window destroyed the widgets.
    m_entry = ref_gobject(gtk_search_entry_new());
    gtk_entry_set_width_chars(GTK_ENTRY(m_entry.get()), 24);
    // No handler is connected to the label, so it needs no reference for the destructor and stays
    // a plain pointer.
    m_count = gtk_label_new(nullptr);
    // Five characters fit the longest count, "1000+", so the buttons beside it do not shift as the
    // number changes.
    gtk_label_set_width_chars(GTK_LABEL(m_count), 5);
    m_previous = ref_gobject(icon_button("go-up-symbolic"));
    m_next = ref_gobject(icon_button("go-down-symbolic"));
    m_close = ref_gobject(icon_button("window-close-symbolic"));

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(row), 4);
    gtk_box_pack_start(GTK_BOX(row), m_entry.get(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), m_count, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), m_previous.get(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), m_next.get(), FALSE, FALSE, 0);
    // Packed from the other end, the close button keeps to the far edge of the row, whichever side
    // the text direction makes that.
    gtk_box_pack_end(GTK_BOX(row), m_close.get(), FALSE, FALSE, 0);

    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(bar), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), row, FALSE, FALSE, 0);
    // The theme's own window background shows through this class while no page colours are loaded.
    gtk_style_context_add_class(gtk_widget_get_style_context(bar), "background");
    gtk_widget_set_name(bar, bar_name);
    // Installed for the screen, since a provider added to one widget's style context does not
    // apply to its children. It therefore outlives the widgets and is taken off in the destructor.
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(bar), GTK_STYLE_PROVIDER(m_style.get()),
        GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    m_revealer = gtk_revealer_new();
    gtk_revealer_set_transition_type(GTK_REVEALER(m_revealer), GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP);
    gtk_revealer_set_transition_duration(GTK_REVEALER(m_revealer), 120);
    gtk_container_add(GTK_CONTAINER(m_revealer), bar);

    // The bar takes its own strip under the page, which gives up that height while the bar is
    // open: laid over the page, it covered the header's controls (the chat button, a tab).
    m_box = sink_gobject(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    // The view expands and fills, so it gets all the height the revealer does not use.
    gtk_box_pack_start(GTK_BOX(m_box.get()), GTK_WIDGET(m_view.get()), TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(m_box.get()), m_revealer, FALSE, FALSE, 0);
    // This makes the bar's widgets visible inside a revealer that is still closed, so nothing
    // appears until open(). Only the box itself is shown below, which leaves the view's visibility
    // as it was.
    gtk_widget_show_all(m_revealer);
    gtk_widget_show(m_box.get());
    // A starting language until the page answers; on_page() falls back to the same one.
    apply_language(/*arabic =*/ true);

    // Each handler gets `this` as its data, the value by which the destructor finds and
    // disconnects it. A signal from another object added here needs its own line there.
    g_signal_connect(m_entry.get(), "focus-in-event", G_CALLBACK(on_focus), this);
    g_signal_connect(m_entry.get(), "search-changed", G_CALLBACK(on_search_changed), this);
    g_signal_connect(m_entry.get(), "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(m_entry.get(), "key-press-event", G_CALLBACK(on_entry_key), this);
    g_signal_connect(m_entry.get(), "stop-search", G_CALLBACK(on_stop), this);
    g_signal_connect(m_entry.get(), "next-match", G_CALLBACK(on_next), this);
    g_signal_connect(m_entry.get(), "previous-match", G_CALLBACK(on_previous), this);
    g_signal_connect(m_next.get(), "clicked", G_CALLBACK(on_next), this);
    g_signal_connect(m_previous.get(), "clicked", G_CALLBACK(on_previous), this);
    g_signal_connect(m_close.get(), "clicked", G_CALLBACK(on_close), this);
    g_signal_connect(m_finder.get(), "counted-matches", G_CALLBACK(on_counted), this);
}

FindBar::~FindBar()
{
    // A script still running then finishes as cancelled, and on_page() returns without touching
    // this object, which may be gone by that time.
    g_cancellable_cancel(m_cancellable.get());
    g_signal_handlers_disconnect_by_data(m_finder.get(), this);
    g_signal_handlers_disconnect_by_data(m_entry.get(), this);
    g_signal_handlers_disconnect_by_data(m_next.get(), this);
    g_signal_handlers_disconnect_by_data(m_previous.get(), this);
    g_signal_handlers_disconnect_by_data(m_close.get(), this);
    gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(m_style.get()));
}

bool FindBar::on_key(GdkEventKey const& event)
{
    // The mask drops lock keys such as Caps Lock, so they do not defeat the comparisons. They are
    // exact: Ctrl+Shift+F does not open the bar.
    auto modifiers = event.state & gtk_accelerator_get_default_mod_mask();
    if (modifiers == GDK_CONTROL_MASK && is_shortcut_key(event, GDK_KEY_f)) {
        open();
        return true;
    }
    // Escape anywhere in the bar closes it; in the page it stays the page's own key.
    if (modifiers == 0 && event.keyval == GDK_KEY_Escape && is_open()) {
        GtkWidget* toplevel = gtk_widget_get_toplevel(m_box.get());
        GtkWidget* focus = GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
        // A widget does not count as its own ancestor, hence the separate comparison with the
        // revealer.
        if (focus && (focus == m_revealer || gtk_widget_is_ancestor(focus, m_revealer))) {
            close();
            return true;
        }
    }
    return false;
}

void FindBar::open()
{
    // Read before the revealer changes, as is_open() is true right after the next line.
    bool was_open = is_open();
    gtk_revealer_set_reveal_child(GTK_REVEALER(m_revealer), TRUE);
    gtk_widget_grab_focus(m_entry.get());
    // The old search text is selected, so typing replaces it.
    gtk_editable_select_region(GTK_EDITABLE(m_entry.get()), 0, -1);
    // Called directly because an entry that already has the focus gets no focus-in event, and
    // on_focus() would not run.
    follow_page();
    // close() ended the search but left the text in the entry, so a reopened bar has to search for
    // it again. A bar that was open keeps its current match.
    if (!was_open)
        search();
}

void FindBar::close()
{
    if (!is_open())
        return;
    // Done first, so that is_open() is already false for a count still on its way and on_counted()
    // drops it.
    gtk_revealer_set_reveal_child(GTK_REVEALER(m_revealer), FALSE);
    webkit_find_controller_search_finish(m_finder.get());
    m_match_count.reset();
    // With the count reset, this empties the label and removes the error colour.
    show_count();
    gtk_widget_grab_focus(GTK_WIDGET(m_view.get()));
}

void FindBar::find_next()
{
    if (is_open() && !text().empty())
        webkit_find_controller_search_next(m_finder.get());
}

void FindBar::find_previous()
{
    if (is_open() && !text().empty())
        webkit_find_controller_search_previous(m_finder.get());
}

void FindBar::set_text(std::string const& text)
{
    // The entry reports the change through "search-changed", so the search follows from
    // on_search_changed() and is not started here.
    gtk_entry_set_text(GTK_ENTRY(m_entry.get()), text.c_str());
}

bool FindBar::is_open() const
{
    // This is the state asked for, not the animation's: it turns false as soon as close() runs,
    // while the bar is still sliding away.
    return gtk_revealer_get_reveal_child(GTK_REVEALER(m_revealer));
}

std::string FindBar::text() const
{
    return gtk_entry_get_text(GTK_ENTRY(m_entry.get()));
}

void FindBar::follow_page()
{
    // The null world name runs the script in the page's own world. The result arrives in
    // on_page(), after this call has returned.
    webkit_web_view_call_async_javascript_function(m_view.get(), page_script, -1, nullptr, nullptr,
        nullptr, m_cancellable.get(), on_page, this);
}

void FindBar::search()
{
    auto wanted = text();
    // An empty entry ends the search, which also removes the highlights of the previous text.
    if (wanted.empty()) {
        webkit_find_controller_search_finish(m_finder.get());
        m_match_count.reset();
        show_count();
        return;
    }
    webkit_find_controller_search(m_finder.get(), wanted.c_str(), find_options, max_matches);
    // Searching does not give the total by itself, so it is requested with the same text and
    // options; otherwise the number could disagree with what is highlighted.
    webkit_find_controller_count_matches(m_finder.get(), wanted.c_str(), find_options, max_matches);
}

void FindBar::show_count()
{
    auto* style = gtk_widget_get_style_context(m_entry.get());
    // No count and a count of zero differ: without one the label is blank and the entry looks
    // normal, while zero shows "0" in the error colour.
    if (!m_match_count) {
        gtk_label_set_text(GTK_LABEL(m_count), "");
        gtk_style_context_remove_class(style, "error");
        return;
    }
    // 1000 is shown as "1000", and 1001, the largest value on_counted() stores, as "1000+".
    auto shown = *m_match_count > max_matches ? std::to_string(max_matches) + "+"
                                              : std::to_string(*m_match_count);
    gtk_label_set_text(GTK_LABEL(m_count), shown.c_str());
    if (*m_match_count == 0)
        gtk_style_context_add_class(style, "error");
    else
        gtk_style_context_remove_class(style, "error");
}

void FindBar::apply_theme(std::string css)
{
    // on_focus() brings the theme here again and again; unchanged text is not parsed a second time
    // and causes no restyling.
    if (css == m_theme_css)
        return;
    m_theme_css = std::move(css);
    // Loading replaces what the provider held before, so an empty text returns the bar to GTK's
    // own look.
    gtk_css_provider_load_from_data(m_style.get(), m_theme_css.c_str(), -1, nullptr);
}

void FindBar::apply_language(bool arabic)
{
    auto const& texts = arabic ? arabic_texts : english_texts;
    m_right_to_left = arabic;
    gtk_entry_set_placeholder_text(GTK_ENTRY(m_entry.get()), texts.find);
    gtk_widget_set_tooltip_text(m_entry.get(), texts.find);
    gtk_widget_set_tooltip_text(m_count, texts.count);
    gtk_widget_set_tooltip_text(m_previous.get(), texts.previous);
    gtk_widget_set_tooltip_text(m_next.get(), texts.next);
    gtk_widget_set_tooltip_text(m_close.get(), texts.close);
    // Applied from the revealer down and not from the box, which also holds the web view.
    set_direction_tree(m_revealer, arabic ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
}

gboolean FindBar::on_focus(GtkWidget*, GdkEvent*, gpointer self) noexcept
{
    // The theme may have changed while the author was in the page.
    static_cast<FindBar*>(self)->follow_page();
    // FALSE lets the entry go on with its own focus handling.
    return FALSE;
}

void FindBar::on_search_changed(GtkEntry*, gpointer self) noexcept
{
    static_cast<FindBar*>(self)->search();
}

void FindBar::on_activate(GtkEntry*, gpointer self) noexcept
{
    static_cast<FindBar*>(self)->find_next();
}

gboolean FindBar::on_entry_key(GtkWidget*, GdkEventKey* event, gpointer self) noexcept
{
    bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
    if (!enter || !(event->state & GDK_SHIFT_MASK))
        return FALSE;
    // Shift+Enter steps backwards. TRUE stops the key here; passed on, it could also activate the
    // entry and step forwards again. Plain Enter is left to "activate".
    static_cast<FindBar*>(self)->find_previous();
    return TRUE;
}

void FindBar::on_stop(GtkEntry*, gpointer self) noexcept
{
    static_cast<FindBar*>(self)->close();
}

void FindBar::on_next(GtkWidget*, gpointer self) noexcept
{
    static_cast<FindBar*>(self)->find_next();
}

void FindBar::on_previous(GtkWidget*, gpointer self) noexcept
{
    static_cast<FindBar*>(self)->find_previous();
}

void FindBar::on_close(GtkButton*, gpointer self) noexcept
{
    static_cast<FindBar*>(self)->close();
}

void FindBar::on_counted(WebKitFindController*, unsigned count, gpointer data) noexcept
{
    auto* self = static_cast<FindBar*>(data);
    // A count that arrives after the bar closed belongs to no search.
    if (!self->is_open() || self->text().empty())
        return;
    // Anything above the limit is stored as 1001: a count of 4000 becomes 1001, while 12 stays 12.
    self->m_match_count = std::min(count, max_matches + 1);
    self->show_count();
}

void FindBar::on_page(GObject* view, GAsyncResult* result, gpointer data) noexcept
{
    // Only converted here; it must not be used before the cancelled case below has returned.
    auto* self = static_cast<FindBar*>(data);
    GError* error = nullptr;
    GObjectPtr<JSCValue> const value(webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(view), result, &error));
    if (!value) {
        // Read before g_clear_error() frees the error it depends on.
        bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (!cancelled)
            std::cerr << "find bar: cannot read the page's language and theme: " << error->message << '\n';
        g_clear_error(&error);
        if (cancelled)
            return;
        self->apply_language(/*arabic =*/ true);
        self->apply_theme({});
        return;
    }
    nlohmann::json page;
    if (jsc_value_is_string(value.get())) {
        char* text = jsc_value_to_string(value.get());
        // Without exceptions, malformed text gives a discarded value instead of a throw, which
        // would end the process in this noexcept callback.
        page = nlohmann::json::parse(text ? text : "", nullptr, /*allow_exceptions =*/ false);
        g_free(text);
    }
    // A result that was not a string, or did not parse, ends up as an empty object. The lookups
    // below then find nothing, giving Arabic and GTK's own colours.
    if (!page.is_object())
        page = nlohmann::json::object();
    // As the page reads it: no language yet, or "ar", is Arabic; anything else is English.
    auto const lang = page.find("lang");
    self->apply_language(lang == page.end() || !lang->is_string() || lang->get_ref<std::string const&>() == "ar");
    self->apply_theme(page_theme_css(page));
}

}

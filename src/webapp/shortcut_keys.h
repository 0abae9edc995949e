#pragma once

// Matching the shell's shortcuts (Ctrl+F, Ctrl +, Ctrl -, Ctrl 0) against a key press.
#include <gtk/gtk.h>

namespace varno::webapp {

// True when `event` is the key for `keyval`. With a Latin layout that is the key that types it.
// With a layout that types no Latin letters there (Arabic: Ctrl+F arrives as Ctrl+ب), it is the
// key in the place where another installed layout types `keyval`, as GTK's own accelerators do.
inline bool is_shortcut_key(GdkEventKey const& event, guint keyval)
{
    if (gdk_keyval_to_lower(event.keyval) == gdk_keyval_to_lower(keyval))
        return true;
    // Latin layouts (Dvorak, AZERTY) keep their own letters: only other scripts fall back.
    if (gdk_keyval_to_unicode(event.keyval) < 0x80)
        return false;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    GdkDisplay* display = event.window ? gdk_window_get_display(event.window) : gdk_display_get_default();
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    bool found = false;
    if (gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count)) {
        for (gint i = 0; i < count && !found; ++i)
            found = keys[i].keycode == event.hardware_keycode;
    }
    g_free(keys);
    return found;
}

}

#pragma once

// Page zoom from the keyboard (Ctrl +, Ctrl -, Ctrl 0) and Ctrl+wheel, in the steps of
// zoom_levels.h. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace varno::webapp {

class ZoomControl {
public:
    explicit ZoomControl(WebKitWebView* view) : m_view(view) { }

    // True when the key was a zoom key and the level was changed.
    bool on_key(GdkEventKey const& event);
    // True when the event was a Ctrl+wheel step (it is then not scrolled).
    bool on_scroll(GdkEventScroll const& event);

    void zoom_in();
    void zoom_out();
    void zoom_reset();
    double level() const;

private:
    WebKitWebView* m_view;
    // Touchpads report fractions of a wheel notch; one zoom step per whole notch.
    double m_smooth_delta = 0;
};

}

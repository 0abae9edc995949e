/*
 * Turns Ctrl keys and Ctrl+wheel events into zoom steps on the web view. Both handlers return true
 * to claim an event, which keeps it from the page. The current level is read back from the view
 * for each step, so no copy can drift from it.
 */
#include "webapp/zoom.h"

#include "webapp/shortcut_keys.h"
#include "webapp/zoom_levels.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>

namespace varno::webapp {

bool ZoomControl::on_key(GdkEventKey const& event)
{
    if (!(event.state & GDK_CONTROL_MASK))
        return false;
    // The keypad's keys are the same everywhere; the main keys are matched by place as well.
    switch (event.keyval) {
    case GDK_KEY_KP_Add:
        zoom_in();
        return true;
    case GDK_KEY_KP_Subtract:
        zoom_out();
        return true;
    // With Num Lock off, the keypad's 0 key reports Insert.
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
        zoom_reset();
        return true;
    default:
        break;
    }
    // On many layouts plus is Shift with the equals key, so either one zooms in.
    if (is_shortcut_key(event, GDK_KEY_plus) || is_shortcut_key(event, GDK_KEY_equal)) {
        zoom_in();
        return true;
    }
    if (is_shortcut_key(event, GDK_KEY_minus) || is_shortcut_key(event, GDK_KEY_underscore)) {
        zoom_out();
        return true;
    }
    if (is_shortcut_key(event, GDK_KEY_0)) {
        zoom_reset();
        return true;
    }
    return false;
}

bool ZoomControl::on_scroll(GdkEventScroll const& event)
{
    if (!(event.state & GDK_CONTROL_MASK))
        return false;
    switch (event.direction) {
    case GDK_SCROLL_UP:
        zoom_in();
        return true;
    case GDK_SCROLL_DOWN:
        zoom_out();
        return true;
    case GDK_SCROLL_SMOOTH:
        // Fractions add up across events: three of 0.4 make 1.2, which zooms out once and leaves
        // 0.2. A large delta can take several steps.
        m_smooth_delta += event.delta_y;
        while (m_smooth_delta <= -1.0) {
            zoom_in();
            m_smooth_delta += 1.0;
        }
        while (m_smooth_delta >= 1.0) {
            zoom_out();
            m_smooth_delta -= 1.0;
        }
        return true;
    default:
        // Sideways scrolling with Ctrl held still zooms nothing and scrolls nothing.
        return true;
    }
}

void ZoomControl::zoom_in()
{
    webkit_web_view_set_zoom_level(m_view, zoom_level_in(level()));
}

void ZoomControl::zoom_out()
{
    webkit_web_view_set_zoom_level(m_view, zoom_level_out(level()));
}

void ZoomControl::zoom_reset()
{
    // Drops a partial notch, so old scrolling does not hasten the next step.
    m_smooth_delta = 0;
    webkit_web_view_set_zoom_level(m_view, zoom_level_default);
}

double ZoomControl::level() const
{
    return webkit_web_view_get_zoom_level(m_view);
}

}

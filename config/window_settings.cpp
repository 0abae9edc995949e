/*
 * Defines the main window, overriding the defaults where they differ.
 */
#include "config/window_settings.h"

namespace varno::config {

WindowSettings main_window_settings(std::string const& title)
{
    WindowSettings window;
    // Must stay among the labels granted in permissions.cpp, or this window's page loses its
    // plugin commands.
    window.label = "main";
    window.url = "index.html";
    window.title = title;
    window.width = 1280;
    window.height = 800;
    window.min_width = 780;
    window.min_height = 600;
    window.maximized = true;
    window.visible = false;
    window.background_color = Rgba { 239, 242, 246, 255 };
    window.zoom_hotkeys_enabled = true;
    return window;
}

}

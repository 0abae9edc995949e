/*
 * Plain data describing a window before it is created, with a default for each field, so code that
 * fills it in sets just what differs.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varno::config {

// Channels run from 0 to 255 and the default is opaque black. Equality compares all four, alpha
// included.
struct Rgba {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    bool operator==(Rgba const&) const = default;
};

// The definition of a framework window. Sizes are logical pixels; unset optionals leave the
// window system's behaviour in place.
struct WindowSettings {
    // Looked up by AppConfig::window and matched exactly against the permission patterns.
    std::string label;
    bool create = true;
    // Written without the leading slash that asset table keys have.
    std::string url = "index.html";
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    // Each coordinate is optional by itself, so unset differs from 0.
    std::optional<double> x, y;
    double width = 800, height = 600;
    std::optional<double> min_width, min_height;
    std::optional<double> max_width, max_height;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title;
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool incognito = false;
    std::optional<std::string> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    // Unset means no colour was chosen, which is not the same as the default Rgba.
    std::optional<Rgba> background_color;
    bool javascript_disabled = false;
    std::optional<std::string> data_directory;
    std::string scroll_bar_style = "default";
    bool general_autofill_enabled = true;
};

// The one window of the application, labelled "main", titled with the product name.
WindowSettings main_window_settings(std::string const& title);

}

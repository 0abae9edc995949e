#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "config/embedded_assets.h"
#include "config/permissions.h"
#include "config/window_settings.h"

namespace varno {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release;
    std::string build_metadata;
};

// "major.minor.patch[-pre][+build]" with decimal numbers and no leading zeros.
Result<Version> parse_version(std::string_view text);

struct Url {
    std::string scheme, host;
    std::uint16_t port = 0;
    std::string path;
};

// "scheme://host[:port][/path]".
Result<Url> parse_url(std::string_view text);

struct ProductInfo {
    std::string name;
    Version version;
    std::string description;
    std::string package_name;
};

struct SecuritySettings {
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    bool freeze_prototype = false;
    bool with_global_api = false;
    bool asset_protocol_enabled = false;
    std::string pattern = "direct";
    std::vector<std::string> inline_capabilities;
    std::map<std::string, std::string> headers;
};

struct AppSettings {
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    bool tray_icon = false;
};

struct BuildSettings {
    Url dev_url;
    std::string frontend_dist;
};

struct BundleSettings {
    bool active = false;
    std::vector<std::string> icons;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> main_binary_name;
    std::optional<std::string> schema;
    AppSettings app;
    BuildSettings build;
    BundleSettings bundle;
    std::map<std::string, std::string> plugins;

    // The configured window with `label`, or null.
    WindowSettings const* window(std::string_view label) const;
};

struct Image {
    std::uint32_t width = 0, height = 0;
    std::span<std::uint8_t const> rgba;
};

// The whole built-in configuration, built once at start-up and consumed by the web-view layer.
struct AppContext {
    AppConfig config;
    ProductInfo product_info;
    EmbeddedAssetTable assets;
    Image default_window_icon;
    std::optional<Image> app_icon;
    PermissionAuthority authority;
    std::optional<std::vector<std::string>> plugin_global_api_scripts;
};

// Fails only if a constant does not parse (the version, the development address, a label
// pattern); the caller treats that as fatal.
Result<AppContext> build_app_context(EmbeddedAssetTable assets);

// The product icon, 32 x 32 RGBA, generated from the logo at build time.
Image default_window_icon();

}

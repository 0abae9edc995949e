#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "config/embedded_assets.h"
#include "config/permissions.h"
#include "config/window_settings.h"

namespace varno::config {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release;
    std::string build_metadata;
};

// "major.minor.patch[-pre][+build]" with decimal numbers and no leading zeros.
Result<Version> parse_version(std::string_view text);

struct ProductInfo {
    std::string name;
    Version version;
    std::string description;
    std::string package_name;
};

struct AppSettings {
    std::vector<WindowSettings> windows;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    AppSettings app;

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
    PermissionAuthority authority;
};

// Only what the running program reads: the page's Content-Security-Policy comes with the assets
// (content_security_policy), and packaging and the development server belong to the build.
// Fails only if a constant does not parse (the version, a label pattern); the caller treats that
// as fatal.
Result<AppContext> build_app_context(EmbeddedAssetTable assets);

// The product icon, 32 x 32 RGBA, generated from the logo at build time.
Image default_window_icon();

}

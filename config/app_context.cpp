/*
 * Builds the configuration the program starts with from constants compiled in here.
 * build_app_context is the entry point: it fills the config, turns the version text into numbers
 * with parse_version, then adds the permission authority, the icon and the caller's assets. The
 * first step that fails ends the build, and its error is returned in place of a context.
 * parse_version peels the text from the right, so the number parser sees digits alone.
 */
#include "config/app_context.h"

#include <charconv>
#include <optional>

namespace varno::config {

namespace {

constexpr char const* product_name = "VarnoNovels";
constexpr char const* version_text = "1.0.1";
constexpr char const* identifier = "com.varnonovels.app";
constexpr char const* description = "Varno Novels - Write novels paragraph by paragraph";
constexpr char const* package_name = "varno-novels";

// Strict decimal: "0" passes, while "", "01", "-1" and "1x" do not. from_chars stops at the first
// non-digit, so the end pointer must reach the end of the text; a value above 64 bits comes back
// as an error.
std::optional<std::uint64_t> parse_number(std::string_view text)
{
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Accepts dot-separated runs of letters, digits and hyphens, such as "rc.1". An empty run is
// refused, so ".1", "1." and "a..b" fail.
bool is_identifier_text(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return text.front() != '.' && text.back() != '.' && text.find("..") == std::string_view::npos;
}

}

Result<Version> parse_version(std::string_view text)
{
    Version version;
    // The build part is cut first because it may hold a hyphen: in "1.0.1+a-b" the hyphen belongs
    // to the metadata, not to a pre-release.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        version.build_metadata = std::string(text.substr(plus + 1));
        if (!is_identifier_text(version.build_metadata))
            return Error { "version: bad build metadata" };
        text = text.substr(0, plus);
    }
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        if (!is_identifier_text(version.pre_release))
            return Error { "version: bad pre-release" };
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = { &version.major, &version.minor, &version.patch };
    for (std::size_t i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) != (dot != std::string_view::npos))
            return Error { "version: expected major.minor.patch" };
        auto number = parse_number(text.substr(0, dot));
        if (!number)
            return Error { "version: bad number" };
        *parts[i] = *number;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return version;
}

// The pointer refers into app.windows, so changing that vector can invalidate it. With duplicate
// labels the first window wins.
WindowSettings const* AppConfig::window(std::string_view label) const
{
    for (auto const& window : app.windows) {
        if (window.label == label)
            return &window;
    }
    return nullptr;
}

Result<AppContext> build_app_context(EmbeddedAssetTable assets)
{
    AppContext context;
    auto& config = context.config;
    config.product_name = product_name;
    config.version = version_text;
    config.identifier = identifier;
    // Needs product_name set above, since it becomes the window title.
    config.app.windows.push_back(main_window_settings(config.product_name));

    auto version = parse_version(version_text);
    if (!version)
        return version.error();
    context.product_info = ProductInfo { .name = product_name,
        .version = std::move(*version),
        .description = description,
        .package_name = package_name };

    auto authority = build_permission_authority();
    if (!authority)
        return authority.error();
    context.authority = std::move(*authority);

    context.default_window_icon = default_window_icon();
    context.assets = std::move(assets);
    return context;
}

}

/*
 * Decides which plugin commands a page may call and which targets the shell plugin may open.
 * build_permission_authority expands the static command table into two things: manifests that
 * describe an allow and a deny permission for each command, and an allowed table that holds just
 * the default sets. allows consults the two command tables and never the manifests, so a command
 * with a manifest entry can still be refused. Its origin argument is the kind of value page_origin
 * derives from a page's address. shell_open_allowed is a separate check on the target text itself.
 */
#include "config/permissions.h"

#include "common/printable_name.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <initializer_list>
#include <memory>

namespace varno::config {

// The constructor is private, so patterns from text come through here and are never empty when
// built. No character is special: "main*" would match just the label "main*".
Result<LabelPattern> LabelPattern::compile(std::string_view pattern)
{
    if (pattern.empty())
        return Error { "empty window label pattern" };
    return LabelPattern(std::string(pattern));
}

namespace {

// One row of the table below. Where a command stands decides its access: default_set commands are
// granted to the listed windows, while further ones get manifest entries and no grant. Moving a
// name from one list to the other therefore changes what pages can do.
struct PluginCommands {
    char const* manifest;
    std::initializer_list<char const*> default_set;
    std::initializer_list<char const*> further;
};

// Every command of each plugin, the default set first. Only the default sets of the core
// plugins and the shell plugin's "open" are granted.
PluginCommands const plugin_commands[] = {
    { "core:app",
        { "version", "name", "framework_version", "identifier", "bundle_type", "register_listener",
            "remove_listener", "supports_multiple_windows" },
        { "app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
            "remove_data_store", "set_app_theme", "set_dock_visibility" } },
    { "core:event", { "listen", "unlisten", "emit", "emit_to" }, {} },
    { "core:image", { "new", "from_bytes", "from_path", "rgba", "size" }, {} },
    { "core:menu",
        { "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
            "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text",
            "is_enabled", "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
            "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon" },
        {} },
    { "core:path",
        { "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
            "is_absolute" },
        {} },
    { "core:resources", { "close" }, {} },
    { "core:tray",
        { "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
            "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
            "set_show_menu_on_left_click" },
        {} },
    { "core:webview",
        { "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools" },
        { "clear_all_browsing_data", "create_webview", "create_webview_window", "print",
            "reparent", "set_webview_auto_resize", "set_webview_background_color",
            "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom",
            "webview_close", "webview_hide", "webview_show" } },
    { "core:window",
        { "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
            "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
            "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
            "is_visible", "is_enabled", "title", "current_monitor", "primary_monitor",
            "monitor_from_point", "available_monitors", "cursor_position", "theme",
            "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize" },
        { "center", "close", "create", "destroy", "hide", "maximize", "minimize",
            "request_user_attention", "set_always_on_bottom", "set_always_on_top",
            "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
            "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
            "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus",
            "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
            "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
            "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
            "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar",
            "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces",
            "show", "start_dragging", "start_resize_dragging", "toggle_maximize", "unmaximize",
            "unminimize" } },
    { "shell", { "open" }, { "execute", "kill", "spawn", "stdin_write" } },
};

// Names recorded in the "core" manifest's default set. They grant nothing by themselves, as the
// grants are made from plugin_commands.
constexpr char const* core_default_sets[] = { "core:path:default", "core:event:default",
    "core:window:default", "core:webview:default", "core:app:default", "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default" };

// Each grant is tied to these labels, matched exactly. A window whose label is missing here is
// refused every plugin command, so renaming a window means changing this list as well.
constexpr char const* granted_window_labels[] = { "main", "splashscreen" };

// Builds names such as "allow-inner-size" from "inner_size". The underscore form stays in use for
// the command itself and in the keys of the allowed table.
std::string permission_identifier(std::string_view prefix, std::string_view command)
{
    std::string identifier(prefix);
    for (char c : command)
        identifier.push_back(c == '_' ? '-' : c);
    return identifier;
}

// Gives each command of both lists an allow and a deny entry, but puts just the allow names of the
// default list into the default set. For "open" of the shell plugin this yields "allow-open",
// which is in the set, and "deny-open", which is not.
PermissionManifest build_manifest(PluginCommands const& plugin)
{
    PermissionManifest manifest;
    manifest.default_set.identifier = "default";
    auto add = [&](std::string const& command) {
        auto allow = permission_identifier("allow-", command);
        auto deny = permission_identifier("deny-", command);
        // The permission is named with hyphens but carries the command with its underscores, so a
        // command can be matched without converting it back.
        manifest.permissions[allow] = PermissionEntry { allow, { command }, {} };
        manifest.permissions[deny] = PermissionEntry { deny, {}, { command } };
    };
    for (char const* command : plugin.default_set) {
        manifest.default_set.permissions.push_back(permission_identifier("allow-", command));
        add(command);
    }
    for (char const* command : plugin.further)
        add(command);
    return manifest;
}

// "core:window" -> "window"; "shell" stays "shell".
std::string_view short_plugin_name(std::string_view manifest)
{
    constexpr std::string_view core_prefix = "core:";
    if (manifest.starts_with(core_prefix))
        manifest.remove_prefix(core_prefix.size());
    return manifest;
}

}

// Fills the manifests first, then grants each default command to local pages in the granted
// windows. The denied table is left empty, so with this result a refusal comes from a missing or
// non-matching grant. An error from a label pattern drops the whole authority.
Result<PermissionAuthority> build_permission_authority()
{
    PermissionAuthority authority;

    PermissionManifest core;
    core.default_set.identifier = "default";
    for (char const* set : core_default_sets)
        core.default_set.permissions.emplace_back(set);
    authority.manifests.emplace("core", std::move(core));
    for (auto const& plugin : plugin_commands)
        authority.manifests.emplace(plugin.manifest, build_manifest(plugin));

    for (auto const& plugin : plugin_commands) {
        for (char const* command : plugin.default_set) {
            CommandAccess access;
            access.context = PageOrigin::Local;
            for (char const* label : granted_window_labels) {
                auto pattern = LabelPattern::compile(label);
                if (!pattern)
                    return pattern.error();
                access.windows.push_back(std::move(*pattern));
            }
            // Keys leave out the "core:" prefix: "core:window" with "inner_size" gives
            // "plugin:window|inner_size". Callers of allows must use this short form. Two plugins
            // with the same short name and command would share a key, and the later one would
            // replace the earlier grant.
            auto key = std::string("plugin:") + std::string(short_plugin_name(plugin.manifest)) +
                "|" + command;
            authority.allowed[key] = { std::move(access) };
        }
    }
    return authority;
}

std::string acl_rejection(std::string_view key)
{
    return "Command " + printable_name(key) + " not allowed by ACL";
}

// A matching denial wins over any grant, and an unknown key is refused. An access matches when its
// origin is equal and at least one window pattern fits, so an access with an empty window list
// matches no window. As build_permission_authority grants to Local alone, pages of Remote origin
// are refused throughout.
bool PermissionAuthority::allows(std::string_view key, PageOrigin origin, std::string_view window_label) const
{
    auto matches = [&](CommandAccess const& access) {
        if (access.context != origin)
            return false;
        for (auto const& pattern : access.windows) {
            if (pattern.matches(window_label))
                return true;
        }
        return false;
    };
    auto find = [&](CommandPermissionTable const& table) {
        auto it = table.find(std::string(key));
        if (it == table.end())
            return false;
        for (auto const& access : it->second) {
            if (matches(access))
                return true;
        }
        return false;
    };
    return !find(denied) && find(allowed);
}

// The pattern is compiled once, on the first call, and kept for later ones; if that failed, each
// call returns false. The match is case-sensitive and starts at the first character. "tel:55"
// passes because the word part gives back one digit for the final ".+", while "tel:5" has nothing
// left for it and fails.
bool shell_open_allowed(std::string_view target)
{
    // ICU's \w is the Unicode word class (letters, marks, digits, connector punctuation, joiners).
    static std::unique_ptr<icu::RegexPattern> const pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse_error;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+"), 0,
            parse_error, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    if (!pattern)
        return false;
    // A fresh status is needed for each call, since ICU functions do nothing when handed a status
    // that already holds a failure.
    UErrorCode status = U_ZERO_ERROR;
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(target.data(), target.size()));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status) || !matcher)
        return false;
    bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

PageOrigin page_origin(std::string_view page_uri)
{
    return page_uri.starts_with(app_page_prefix) ? PageOrigin::Local : PageOrigin::Remote;
}

}

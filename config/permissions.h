#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace varno::config {

// One "allow-…" or "deny-…" permission of a plugin: exactly one command in one of the lists.
struct PermissionEntry {
    std::string identifier;
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct PermissionManifest {
    PermissionSet default_set;
    std::map<std::string, PermissionEntry> permissions;
};

// A window label pattern. Patterns are literal: "main" matches only the label "main".
class LabelPattern {
public:
    static Result<LabelPattern> compile(std::string_view pattern);
    bool matches(std::string_view label) const { return label == m_text; }
    std::string const& text() const { return m_text; }

private:
    explicit LabelPattern(std::string text)
        : m_text(std::move(text))
    {
    }
    std::string m_text;
};

// Where the calling page comes from: the application's own pages, or anywhere else.
enum class PageOrigin { Local, Remote };

struct CommandAccess {
    PageOrigin context = PageOrigin::Local;
    std::vector<LabelPattern> windows;
    std::vector<LabelPattern> webviews;
};

// Command key ("plugin:window|inner_size") to the accesses that allow it.
using CommandPermissionTable = std::map<std::string, std::vector<CommandAccess>>;

struct PermissionAuthority {
    std::map<std::string, PermissionManifest> manifests;
    CommandPermissionTable allowed;
    CommandPermissionTable denied;
    bool app_manifest = false;

    // Whether a page of `origin` in the window `window_label` may call the plugin command `key`;
    // a refused call is rejected with acl_rejection(key).
    bool allows(std::string_view key, PageOrigin origin, std::string_view window_label) const;
};

// The plugin manifests and the granted command table. Fails only if a label pattern does not
// compile.
Result<PermissionAuthority> build_permission_authority();

// "Command {key} not allowed by ACL".
std::string acl_rejection(std::string_view key);

// The shell plugin's open scope: mailto:, tel:, http:// or https:// followed by a word character
// and at least one more character.
bool shell_open_allowed(std::string_view target);

// The application's own pages are served from app://localhost/.
inline constexpr std::string_view app_page_prefix = "app://localhost/";
PageOrigin page_origin(std::string_view page_uri);

}

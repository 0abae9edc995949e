/*
 * Checks who may call what: a command key, the page's origin and the window label together decide
 * whether PermissionAuthority allows a call. Three tests read one shared authority, first through
 * a hand-written list of calls and then from its own table of grants and its manifests. The last
 * two cover the neighbouring decisions, which targets the shell may open and which URIs count as
 * local pages.
 */
#include "config/permissions.h"

#include <gtest/gtest.h>

using namespace varno;
using namespace varno::config;

namespace {

// Built on the first call and then shared by reference; const keeps one test from changing what
// another sees.
PermissionAuthority const& authority()
{
    static PermissionAuthority const built = *build_permission_authority();
    return built;
}

}

// All three parts must match. "plugin:event|listen" passes for a local page in main, fails in
// main2 and in mai, since a label is not matched by prefix, and fails in main once the origin is
// Remote.
TEST(PermissionAuthority, GrantsTheDefaultSetsAndShellOpenToMainOnlyForLocalPages)
{
    struct Case {
        char const* key;
        char const* window;
        PageOrigin origin;
        bool allowed;
    };
    Case const cases[] = {
        { "plugin:window|inner_size", "main", PageOrigin::Local, true },
        { "plugin:window|set_size", "main", PageOrigin::Local, false },  // manifest only
        { "plugin:window|close", "main", PageOrigin::Local, false },
        { "plugin:window|start_dragging", "main", PageOrigin::Local, false },
        { "plugin:shell|open", "main", PageOrigin::Local, true },
        { "plugin:shell|execute", "main", PageOrigin::Local, false },
        { "plugin:shell|spawn", "main", PageOrigin::Local, false },
        { "plugin:shell|kill", "main", PageOrigin::Local, false },
        { "plugin:shell|stdin_write", "main", PageOrigin::Local, false },
        { "plugin:event|listen", "main", PageOrigin::Local, true },
        { "plugin:event|unlisten", "splashscreen", PageOrigin::Local, true },
        { "plugin:app|framework_version", "main", PageOrigin::Local, true },
        { "plugin:app|app_hide", "main", PageOrigin::Local, false },
        { "plugin:webview|create_webview", "main", PageOrigin::Local, false },
        { "plugin:event|listen", "main2", PageOrigin::Local, false },  // literal patterns
        { "plugin:event|listen", "mai", PageOrigin::Local, false },
        { "plugin:event|listen", "main", PageOrigin::Remote, false },
        { "plugin:shell|open", "main", PageOrigin::Remote, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " in " + c.window);
        EXPECT_EQ(authority().allows(c.key, c.origin, c.window), c.allowed);
        // The rejection text is checked for permitted keys too: it depends on the key alone, not
        // on the verdict.
        EXPECT_EQ(acl_rejection(c.key), "Command " + std::string(c.key) + " not allowed by ACL");
    }
}

// Works from the grants outward, so a command added to the table is covered without a new row
// here. A grant to just one of the two windows would fail.
TEST(PermissionAuthority, EveryGrantedCommandIsLocalToMainAndSplashOnly)
{
    auto const& a = authority();
    EXPECT_TRUE(a.denied.empty());
    EXPECT_FALSE(a.app_manifest);
    // Without this an empty table would skip the loop and pass.
    ASSERT_FALSE(a.allowed.empty());
    for (auto const& [key, accesses] : a.allowed) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(a.allows(key, PageOrigin::Local, "main"));
        EXPECT_TRUE(a.allows(key, PageOrigin::Local, "splashscreen"));
        EXPECT_FALSE(a.allows(key, PageOrigin::Local, "other"));
        EXPECT_FALSE(a.allows(key, PageOrigin::Remote, "main"));
    }
}

TEST(PermissionAuthority, ManifestsNameTheirDefaultsAndDenials)
{
    auto const& a = authority();
    EXPECT_TRUE(a.manifests.at("core").permissions.empty());
    EXPECT_EQ(a.manifests.at("core").default_set.permissions.front(), "core:path:default");
    auto const& window = a.manifests.at("core:window");
    auto const& deny = window.permissions.at("deny-set-size");
    EXPECT_TRUE(deny.commands_allowed.empty());
    EXPECT_EQ(deny.commands_denied, std::vector<std::string> { "set_size" });
    EXPECT_EQ(window.permissions.at("allow-inner-size").commands_allowed, std::vector<std::string> { "inner_size" });
    // What the window's default set grants reaches the page; the denied command does not.
    EXPECT_TRUE(a.allows("plugin:window|inner_size", PageOrigin::Local, "main"));
    EXPECT_FALSE(a.allows("plugin:window|set_size", PageOrigin::Local, "main"));
}

TEST(ShellOpenScope, AdmitsMailTelAndWebAddressesOnly)
{
    struct Case {
        char const* target;
        bool allowed;
    };
    Case const cases[] = {
        { "https://example.com/page", true },
        { "http://ab", true },
        { "http://a", false },  // a word character, then at least one more
        { "https://", false },
        { "https://-x.org", false },
        { "https://مثال.مصر", true },  // word characters are Unicode
        { "mailto:author@example.com", true },
        { "mailto:a", false },
        { "tel:0123", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "HTTPS://example.com", false },
        { " https://example.com", false },
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(shell_open_allowed(c.target), c.allowed);
    }
}

TEST(PageOrigin, OnlyTheAppSchemeOnLocalhostIsLocal)
{
    EXPECT_EQ(page_origin("app://localhost/index.html"), PageOrigin::Local);
    EXPECT_EQ(page_origin("app://localhost/"), PageOrigin::Local);
    for (char const* uri : { "app://localhost.evil.org/index.html", "app://localhostx/", "app://localhost",
             "http://localhost/index.html", "https://app://localhost/", "about:blank", "" }) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(page_origin(uri), PageOrigin::Remote);
    }
    EXPECT_FALSE(LabelPattern::compile(""));
}

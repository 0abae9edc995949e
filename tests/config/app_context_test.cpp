/*
 * Checks how strictly version strings are parsed and which fixed values the application context
 * carries. The version test calls parse_version alone. The context test moves a one-entry asset
 * table into build_app_context, stops with the error text if that fails, and then reads the
 * product details, window settings, icon and permission authority back from the result.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>

using namespace varno;
using namespace varno::config;

TEST(Version, ParsesMajorMinorPatchWithOptionalParts)
{
    auto version = parse_version("1.0.1");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->major, 1u);
    EXPECT_EQ(version->minor, 0u);
    EXPECT_EQ(version->patch, 1u);
    EXPECT_TRUE(version->pre_release.empty());
    EXPECT_TRUE(version->build_metadata.empty());

    auto full = parse_version("2.10.0-beta.2+build.5");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->minor, 10u);
    EXPECT_EQ(full->pre_release, "beta.2");
    EXPECT_EQ(full->build_metadata, "build.5");

    // Each string breaks the form in its own way: nothing at all, two or four numbers, a leading
    // zero, a letter, a dash with no pre-release after it, an empty middle number, a sign.
    // SCOPED_TRACE names the string in a failure message.
    for (char const* bad : { "", "1.0", "1.0.1.2", "01.0.0", "1.x.0", "1.0.1-", "1..1", "-1.0.0" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_version(bad));
    }
}

TEST(AppContext, HoldsTheBuiltInConfiguration)
{
    EmbeddedAssetTable assets;
    static std::uint8_t const bytes[] = { 1, 2, 3 };
    assets.assets.emplace("/index.html", bytes);
    // The table is moved from here, so the asset is looked up through context->assets below.
    auto context = build_app_context(std::move(assets));
    ASSERT_TRUE(context) << context.error().what;

    auto const& info = context->product_info;
    EXPECT_EQ(info.name, "VarnoNovels");
    EXPECT_EQ(info.version.patch, 1u);
    EXPECT_EQ(info.description, "Varno Novels - Write novels paragraph by paragraph");
    EXPECT_EQ(info.package_name, "varno-novels");
    EXPECT_EQ(context->config.identifier, "com.varnonovels.app");
    EXPECT_TRUE(context->assets.find("/index.html"));

    ASSERT_EQ(context->config.app.windows.size(), 1u);
    EXPECT_EQ(context->config.window("splashscreen"), nullptr);
    auto const* main = context->config.window("main");
    // Fatal on null, since the lines below read through the pointer.
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->title, "VarnoNovels");
    EXPECT_EQ(main->url, "index.html");
    EXPECT_EQ(main->width, 1280);
    EXPECT_EQ(main->height, 800);
    EXPECT_EQ(main->min_width, 780);
    EXPECT_EQ(main->min_height, 600);
    EXPECT_FALSE(main->max_width);
    EXPECT_TRUE(main->maximized);
    EXPECT_FALSE(main->visible);
    EXPECT_TRUE(main->zoom_hotkeys_enabled);
    EXPECT_EQ(main->background_color, (Rgba { 239, 242, 246, 255 }));
    EXPECT_TRUE(main->resizable && main->decorations && main->focus && !main->always_on_top);

    auto const& icon = context->default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.rgba.size(), std::size_t { icon.width } * icon.height * 4);   // every pixel RGBA
    // The context carries the permission authority that the page's calls are checked against.
    EXPECT_TRUE(context->authority.allows("plugin:event|listen", PageOrigin::Local, "main"));
    EXPECT_FALSE(context->authority.allows("plugin:shell|execute", PageOrigin::Local, "main"));
}

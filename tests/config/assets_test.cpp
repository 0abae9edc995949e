/*
 * Follows an embedded asset from request to page: a request path is turned into a table key, the
 * key gives a MIME type and a compressed entry, the entry is inflated, and the page's path selects
 * its content security policy. Each test takes its step with hand-made input; compress supplies
 * Brotli data for the inflating step.
 */
#include "config/embedded_assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

using namespace varno;
using namespace varno::config;

namespace {

std::vector<std::uint8_t> compress(std::string const& text)
{
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // Holds the buffer's capacity on the way in and the compressed length on the way out, which is
    // why the vector is cut to it afterwards.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
        text.size(), reinterpret_cast<std::uint8_t const*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

}

TEST(AssetRequests, MapToAssetPathsAndRefuseEscapes)
{
    struct Case {
        char const* request;
        std::optional<std::string> path;
    };
    // The escape check has to cover the decoded path: "/a/%2e%2e/b" decodes to "/a/../b" and is
    // refused, while "/a..b/c" passes because its dots are part of a longer name. Incomplete or
    // non-hexadecimal escapes, an encoded NUL and a missing leading slash give nullopt.
    Case const cases[] = {
        { "/", "/index.html" },
        { "/index.html", "/index.html" },
        { "/_app/immutable/entry.js?v=3#top", "/_app/immutable/entry.js" },
        { "/fonts/Hemn%20B1%20Regular.ttf", "/fonts/Hemn B1 Regular.ttf" },
        { "/demo/ar/novel.txt", "/demo/ar/novel.txt" },
        { "/../etc/passwd", std::nullopt },
        { "/a/%2e%2e/b", std::nullopt },
        { "/a..b/c", "/a..b/c" },
        { "/%zz", std::nullopt },
        { "/%4", std::nullopt },
        { "/a%00b", std::nullopt },
        { "index.html", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(asset_path_for_request(c.request), c.path);
    }
}

TEST(AssetMimeTypes, AreBareTypesChosenByExtension)
{
    struct Case {
        char const* path;
        char const* mime;
    };
    // Upper case in an extension makes no difference, and only the last path segment counts: the
    // dot in "/dir.js/file" belongs to a directory.
    Case const cases[] = {
        { "/index.html", "text/html" },
        { "/_app/immutable/chunks/app.js", "text/javascript" },
        { "/_app/immutable/assets/0.css", "text/css" },
        { "/_app/version.json", "application/json" },
        { "/fonts/NotoNaskhArabic-Regular.ttf", "font/ttf" },
        { "/LOGO.PNG", "image/png" },
        { "/favicon.ico", "image/x-icon" },
        { "/demo/en/novel.txt", "text/plain" },
        { "/README", "application/octet-stream" },
        { "/dir.js/file", "application/octet-stream" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(asset_mime_type(c.path), c.mime);
    }
}

TEST(AssetTable, FindsAndInflatesEntries)
{
    std::string const page = "<!doctype html><p>مرحبا</p>" + std::string(5000, 'x');
    auto compressed = compress(page);
    EmbeddedAssetTable table;
    table.assets.emplace("/index.html", compressed);

    auto found = table.find("/index.html");
    ASSERT_TRUE(found);
    auto inflated = inflate_asset(*found);
    ASSERT_TRUE(inflated) << inflated.error().what;
    EXPECT_EQ(*inflated, page);
    EXPECT_FALSE(table.find("/missing.js"));

    // Half a stream, or a whole stream with one byte after it, must be an error and not a partial
    // or tolerated result.
    auto truncated = compressed;
    truncated.resize(truncated.size() / 2);
    EXPECT_FALSE(inflate_asset(truncated));
    auto trailing = compressed;
    trailing.push_back(0);
    EXPECT_FALSE(inflate_asset(trailing));
    EXPECT_FALSE(inflate_asset(std::vector<std::uint8_t> { 0xff, 0xff, 0xff }));
}

TEST(AssetTable, PolicyAllowsOnlyThePagesOwnInlineScripts)
{
    EmbeddedAssetTable table;
    table.page_script_hashes["/index.html"] = { "'sha256-AAAA'", "'sha256-BBBB'" };
    auto page = content_security_policy(table, "/index.html");
    // The semicolon in the searched text shows that nothing follows the second hash in script-src.
    EXPECT_NE(page.find("script-src 'self' 'sha256-AAAA' 'sha256-BBBB';"), std::string::npos) << page;
    for (auto path : { "/assets/index.js", "/splashscreen.html", "" }) {
        SCOPED_TRACE(path);
        auto other = content_security_policy(table, path);
        EXPECT_NE(other.find("script-src 'self';"), std::string::npos) << other;
        EXPECT_EQ(other.find("sha256"), std::string::npos);
        EXPECT_EQ(other.find("unsafe-eval"), std::string::npos);
        EXPECT_EQ(other.find('*'), std::string::npos);
        EXPECT_NE(other.find("worker-src 'self';"), std::string::npos) << other;
    }
}

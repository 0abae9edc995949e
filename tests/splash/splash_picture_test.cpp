/*
 * Checks the steps that make the splash picture, all on pixels in memory: sizes from the DPI, PNG
 * decoding to RGBA, nearest-neighbour scaling, clearing of near-white pixels and blending onto a
 * plain canvas. The helpers make small inputs whose results can be worked out by hand, and
 * encode_png gives the decoder real PNG data. The last test runs the whole path through
 * compose_splash with the stored logo, then with a cut one.
 */
#include "splash/splash_picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <limits>

using namespace varno::splash;

namespace {

// Uses libpng's simplified API in two passes: the first, with a null buffer, only reports the
// size, and the second writes. A row stride of 0 means tightly packed rows.
std::vector<std::uint8_t> encode_png(png_uint_32 format, std::uint32_t width, std::uint32_t height,
    std::vector<std::uint8_t> const& pixels, std::vector<std::uint8_t> const& colormap = {})
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    // A palette entry is four bytes, so only RGBA palettes fit: 8 bytes make 2 entries.
    image.colormap_entries = static_cast<png_uint_32>(colormap.size() / 4);
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0,
        colormap.empty() ? nullptr : colormap.data()));
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0,
        colormap.empty() ? nullptr : colormap.data()));
    out.resize(size);
    return out;
}

RgbaImage solid(std::uint32_t side, std::array<std::uint8_t, 4> rgba)
{
    RgbaImage image { side, side, {} };
    for (std::uint32_t i = 0; i < side * side; ++i)
        image.pixels.insert(image.pixels.end(), rgba.begin(), rgba.end());
    return image;
}

std::array<std::uint8_t, 4> pixel_at(RgbaImage const& image, std::uint32_t x, std::uint32_t y)
{
    // Rows follow one another without padding. In a canvas 420 wide, (155, 74) starts at (74 * 420
    // + 155) * 4 = 124940. The coordinates are not checked, so they must lie inside the image.
    auto const* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
    return { p[0], p[1], p[2], p[3] };
}

// The colour blank_canvas fills with; a pixel still equal to it was not touched by the logo.
constexpr std::array<std::uint8_t, 4> background { 225, 230, 245, 255 };

}

TEST(SplashSizes, FollowTheDpiWithTruncationAndSaturation)
{
    struct Case {
        float dpi;
        std::int32_t width, height, box;
    };
    // The base sizes 420, 280 and 110 belong to 96 DPI and grow with dpi / 96: 144 gives a factor
    // of 1.5, so 630, 420 and 165. NaN has no integer value and must become 0, and 1e30 must stop
    // at the largest integer, because converting either directly is undefined in C++.
    Case const cases[] = {
        { 96, 420, 280, 110 },
        { 144, 630, 420, 165 },
        { 120, 525, 350, 137 },  // 137.5 truncates
        { 0, 0, 0, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0, 0, 0 },
        { 1e30f, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
            std::numeric_limits<std::int32_t>::max() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.dpi);
        auto sizes = splash_sizes(c.dpi);
        EXPECT_EQ(sizes.width, c.width);
        EXPECT_EQ(sizes.height, c.height);
        EXPECT_EQ(sizes.box, c.box);
    }
    EXPECT_EQ(saturating_u32(-3.5f), 0u);
    EXPECT_EQ(saturating_u32(5e9f), std::numeric_limits<std::uint32_t>::max());
    // Cut toward zero, not rounded down, which would give -8.
    EXPECT_EQ(saturating_i32(-7.9f), -7);
}

TEST(SplashPicture, RgbGetsOpaqueAlpha)
{
    std::vector<std::uint8_t> rgb { 1, 2, 3, 250, 251, 252 };
    EXPECT_EQ(rgb_to_rgba(rgb), (std::vector<std::uint8_t> { 1, 2, 3, 255, 250, 251, 252, 255 }));
}

TEST(SplashPicture, NearestNeighbourPicksSourceRowsAndColumns)
{
    // 4 x 4 source whose red is the column and green the row.
    RgbaImage frame { 4, 4, {} };
    for (std::uint8_t y = 0; y < 4; ++y)
        for (std::uint8_t x = 0; x < 4; ++x)
            frame.pixels.insert(frame.pixels.end(), { x, y, 0, 255 });

    auto down = scale_nearest(frame, 2);  // step 2: source 0 and 2
    EXPECT_EQ(pixel_at(down, 1, 0), (std::array<std::uint8_t, 4> { 2, 0, 0, 255 }));
    EXPECT_EQ(pixel_at(down, 1, 1), (std::array<std::uint8_t, 4> { 2, 2, 0, 255 }));

    auto up = scale_nearest(frame, 6);  // step 0.666…: 0, 0, 1, 2, 2, 3
    // Column j reads source column j * 4 / 6, rounded down. At j = 3 that is exactly 2, where a
    // step rounded slightly too low would pick column 1.
    std::uint8_t const expected[] = { 0, 0, 1, 2, 2, 3 };
    for (std::uint32_t j = 0; j < 6; ++j)
        EXPECT_EQ(pixel_at(up, j, 0)[0], expected[j]) << j;

    // Side 0 is a real case: splash_sizes gives a box of 0 for a DPI of 0.
    EXPECT_TRUE(scale_nearest(frame, 0).pixels.empty());
}

TEST(SplashPicture, OnlyPixelsAbove200InEveryChannelBecomeTransparent)
{
    // Three pixels in one row. The middle one stays opaque because its red is exactly 200,
    // although its other channels are 255. Bytes 3, 7 and 11 are the alphas.
    RgbaImage image { 3, 1, { 201, 201, 201, 255, 200, 255, 255, 255, 255, 255, 201, 255 } };
    clear_near_white(image);
    EXPECT_EQ(image.pixels[3], 0);
    EXPECT_EQ(image.pixels[7], 255);
    EXPECT_EQ(image.pixels[11], 0);
}

TEST(SplashPicture, LogoBoxSitsAt155By74AndBlendsByAlpha)
{
    auto canvas = blank_canvas(420, 280);
    compose_logo(canvas, solid(110, { 0, 0, 0, 255 }));
    // 155 is (420 - 110) / 2, and the box of 110 ends at 155 + 109 = 264 and 74 + 109 = 183. The
    // four background checks sit one pixel outside each edge.
    EXPECT_EQ(pixel_at(canvas, 155, 74), (std::array<std::uint8_t, 4> { 0, 0, 0, 255 }));
    EXPECT_EQ(pixel_at(canvas, 264, 183), (std::array<std::uint8_t, 4> { 0, 0, 0, 255 }));
    EXPECT_EQ(pixel_at(canvas, 154, 74), background);
    EXPECT_EQ(pixel_at(canvas, 155, 73), background);
    EXPECT_EQ(pixel_at(canvas, 265, 183), background);
    EXPECT_EQ(pixel_at(canvas, 264, 184), background);

    // Alpha 128 leaves 127/255 of the background: 230 becomes 114.5 and 245 becomes 122.02, cut to
    // 114 and 122.
    auto half = blank_canvas(420, 280);
    compose_logo(half, solid(110, { 0, 0, 0, 128 }));
    // 225 * (1 - 128/255) = 112.06…, truncated; the canvas stays opaque.
    EXPECT_EQ(pixel_at(half, 200, 100), (std::array<std::uint8_t, 4> { 112, 114, 122, 255 }));

    // A box larger than the canvas is clipped, not written out of bounds.
    auto small = blank_canvas(10, 10);
    compose_logo(small, solid(30, { 9, 9, 9, 255 }));
    EXPECT_EQ(pixel_at(small, 0, 0), (std::array<std::uint8_t, 4> { 9, 9, 9, 255 }));
}

TEST(SplashLogo, DecodesExpandedColourTypesAndRefusesTheRest)
{
    auto rgb = encode_png(PNG_FORMAT_RGB, 2, 1, { 10, 20, 30, 40, 50, 60 });
    auto decoded = decode_logo(rgb);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels, (std::vector<std::uint8_t> { 10, 20, 30, 255, 40, 50, 60, 255 }));

    // A palette with a transparency chunk expands to RGBA.
    auto palette = encode_png(PNG_FORMAT_RGBA_COLORMAP, 2, 1, { 0, 1 }, { 255, 0, 0, 0, 0, 0, 255, 255 });
    decoded = decode_logo(palette);
    ASSERT_TRUE(decoded);
    // The pixels 0 and 1 are palette indices. The first entry keeps its red although its alpha is
    // 0.
    EXPECT_EQ(decoded->pixels, (std::vector<std::uint8_t> { 255, 0, 0, 0, 0, 0, 255, 255 }));

    EXPECT_FALSE(decode_logo(encode_png(PNG_FORMAT_GRAY, 2, 1, { 0, 255 })));
    auto truncated = rgb;
    // Half the file still begins with a valid PNG signature, so the refusal has to come from later
    // in the decoding, unlike the three stray bytes below.
    truncated.resize(truncated.size() / 2);
    EXPECT_FALSE(decode_logo(truncated));
    EXPECT_FALSE(decode_logo(std::vector<std::uint8_t> { 1, 2, 3 }));
}

TEST(SplashLogo, StoredLogoComposesAndABrokenOneLeavesTheBackground)
{
    auto logo = decode_logo(splash_logo_png());
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->width, logo->height);

    auto picture = compose_splash(splash_logo_png(), 96);
    EXPECT_EQ(picture.width, 420u);
    EXPECT_EQ(picture.height, 280u);
    EXPECT_EQ(pixel_at(picture, 0, 0), background);
    // The middle of the logo box: 155 + 55 and 74 + 55.
    EXPECT_NE(pixel_at(picture, 210, 129), background);

    std::vector<std::uint8_t> broken(splash_logo_png().begin(), splash_logo_png().begin() + 100);
    auto plain = compose_splash(broken, 96);
    // Comparing all pixels shows that no part of the cut logo was drawn.
    EXPECT_EQ(plain.pixels, blank_canvas(420, 280).pixels);
}

/*
 * Builds the splash picture in memory from PNG bytes and a dpi value. compose_splash sizes and
 * fills the canvas, decodes the logo, scales it to a square, makes its near-white pixels
 * transparent and blends it over the background. A logo that fails to decode, or a box size that
 * is not positive, leaves the plain canvas.
 */
#include "splash/splash_picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstring>
#include <limits>

namespace varno::splash {

std::int32_t saturating_i32(float value)
{
    if (std::isnan(value))
        return 0;
    // 2147483648 is 2^31, which a float holds exactly; the int32 maximum, one less, would round up
    // to it. Converting an out-of-range float is undefined behaviour, so the limits are tested
    // before the cast.
    if (value >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::uint32_t saturating_u32(float value)
{
    if (std::isnan(value) || value <= 0.0f)
        return 0;
    if (value >= 4294967296.0f)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

SplashSizes splash_sizes(float dpi)
{
    // 96 dpi is scale 1: a 420 by 280 window with a box of 110. At 144 dpi the scale is 1.5, which
    // gives 630 by 420 and 165.
    float scale = dpi / 96.0f;
    return { saturating_i32(420.0f * scale), saturating_i32(280.0f * scale),
        saturating_i32(110.0f * scale) };
}

std::vector<std::uint8_t> rgb_to_rgba(std::span<std::uint8_t const> rgb)
{
    std::vector<std::uint8_t> rgba;
    rgba.reserve(rgb.size() / 3 * 4);
    // A partial pixel at the end is dropped: 7 input bytes give two pixels, 8 output bytes.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        rgba.insert(rgba.end(), { rgb[i], rgb[i + 1], rgb[i + 2], 255 });
    }
    return rgba;
}

namespace {

// Bounds both a single chunk allocation inside libpng and the whole decoded frame.
constexpr std::size_t decode_limit = 64 * 1024 * 1024;

struct PngReader {
    std::span<std::uint8_t const> data;
    std::size_t offset = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    // offset never passes the data's size, so the subtraction cannot wrap, whereas offset + length
    // could. png_error does not return, so the copy below stays within the data.
    if (reader->data.size() - reader->offset < length)
        png_error(png, "truncated");
    std::memcpy(out, reader->data.data() + reader->offset, length);
    reader->offset += length;
}

void ignore_warning(png_structp, png_const_charp) { }

// Decoding failures are silent: the splash then shows its background alone.
[[noreturn]] void jump_on_error(png_structp png, png_const_charp)
{
    // Control resumes at the setjmp in decode_logo, which frees libpng's structures and returns
    // nullopt.
    png_longjmp(png, 1);
}

}

std::optional<RgbaImage> decode_logo(std::span<std::uint8_t const> bytes)
{
    // The length test comes first because png_sig_cmp reads 8 bytes.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
        return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_on_error, ignore_warning);
    if (!png)
        return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    // libpng reports errors by longjmp: everything changed after setjmp lives behind `state`,
    // whose own value never changes, so nothing is indeterminate after a jump.
    struct DecodeState {
        PngReader reader;
        std::vector<std::uint8_t> frame;
        std::vector<png_bytep> rows;
        png_uint_32 width = 0, height = 0;
        int colour = 0, depth = 0;
    };
    // Created before setjmp, so a jump skips no destructor and every return frees the buffers.
    auto const state = std::make_unique<DecodeState>();
    state->reader = PngReader { bytes, 0 };
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &state->reader, read_from_memory);
    png_set_chunk_malloc_max(png, decode_limit);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_interlace_handling(png);
    // Applies the requested transformations to `info`, so the row size, colour type and depth read
    // below describe the output rows, not the stored ones.
    png_read_update_info(png, info);

    state->width = png_get_image_width(png, info);
    state->height = png_get_image_height(png, info);
    auto row_bytes = png_get_rowbytes(png, info);
    state->colour = png_get_color_type(png, info);
    state->depth = png_get_bit_depth(png, info);
    // Dividing the limit avoids an overflow in row_bytes * height; a height of 4096 allows rows of
    // up to 16384 bytes. The zero test before it protects the division.
    if (state->width == 0 || state->height == 0 || row_bytes > decode_limit / state->height) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    state->frame.resize(row_bytes * state->height);
    state->rows.resize(state->height);
    // The rows point into `frame`, which must not be resized until the image has been read.
    for (png_uint_32 y = 0; y < state->height; ++y)
        state->rows[y] = state->frame.data() + y * row_bytes;
    png_read_image(png, state->rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    RgbaImage image;
    image.width = state->width;
    image.height = state->height;
    // Expansion leaves 16-bit samples at 16 bits and grey images grey, so the former are refused
    // here and the latter by the colour test below.
    if (state->depth != 8)
        return std::nullopt;
    if (state->colour == PNG_COLOR_TYPE_RGBA) {
        image.pixels = std::move(state->frame);
    } else if (state->colour == PNG_COLOR_TYPE_RGB) {
        image.pixels = rgb_to_rgba(state->frame);
    } else {
        return std::nullopt;
    }
    return image;
}

RgbaImage scale_nearest(RgbaImage const& frame, std::uint32_t box)
{
    RgbaImage out;
    if (box == 0 || frame.width == 0 || frame.height == 0)
        return out;
    out.width = out.height = box;
    out.pixels.resize(std::size_t(box) * box * 4);
    float row_step = static_cast<float>(frame.height) / static_cast<float>(box);
    float column_step = static_cast<float>(frame.width) / static_cast<float>(box);
    for (std::uint32_t i = 0; i < box; ++i) {
        // Truncation picks the source row: going from 200 rows to a box of 100 the step is 2, so i
        // = 30 reads row 60.
        std::uint32_t row = saturating_u32(static_cast<float>(i) * row_step);
        for (std::uint32_t j = 0; j < box; ++j) {
            std::uint32_t column = saturating_u32(static_cast<float>(j) * column_step);
            std::size_t source = (std::size_t(row) * frame.width + column) * 4;
            // A position past the pixel data is skipped; the target keeps its zero bytes from
            // resize, a transparent pixel.
            if (source + 4 > frame.pixels.size())
                continue;
            std::memcpy(&out.pixels[(std::size_t(i) * box + j) * 4], &frame.pixels[source], 4);
        }
    }
    return out;
}

void clear_near_white(RgbaImage& image)
{
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        // The comparison is strict: 201, 201, 201 is cleared, while 255, 255, 200 stays as it is.
        if (image.pixels[i] > 200 && image.pixels[i + 1] > 200 && image.pixels[i + 2] > 200)
            image.pixels[i + 3] = 0;
    }
}

RgbaImage blank_canvas(std::uint32_t width, std::uint32_t height)
{
    RgbaImage canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.pixels.resize(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4)
        std::memcpy(&canvas.pixels[i], splash_background, 4);
    return canvas;
}

void compose_logo(RgbaImage& canvas, RgbaImage const& box)
{
    if (box.width < 1)
        return;
    auto width = static_cast<std::int64_t>(canvas.width);
    auto height = static_cast<std::int64_t>(canvas.height);
    auto side = static_cast<std::int64_t>(box.width);
    std::int64_t raise = saturating_i32(static_cast<float>(canvas.height) * 0.04f);
    // On a 420 by 280 canvas with a box of 110, raise is 11 (11.2 truncated), x0 is 155 and y0 is
    // 85 - 11 = 74. Signed 64-bit values let a box larger than the canvas start at negative
    // positions, which the loop clips.
    std::int64_t x0 = (width - side) / 2;
    std::int64_t y0 = (height - side) / 2 - raise;
    for (std::int64_t i = 0; i < side; ++i) {
        for (std::int64_t j = 0; j < side; ++j) {
            std::int64_t x = x0 + j, y = y0 + i;
            if (x < 0 || y < 0 || x >= width || y >= height)
                continue;
            auto const* source = &box.pixels[std::size_t(i * side + j) * 4];
            auto* target = &canvas.pixels[std::size_t(y * width + x) * 4];
            float a = static_cast<float>(source[3]) / 255.0f;
            for (int c = 0; c < 3; ++c) {
                // Alpha 0 keeps the canvas and 255 replaces it; black at alpha 128 over 225 gives
                // 112. The canvas's own alpha is not written and stays opaque.
                float value = static_cast<float>(target[c]) * (1.0f - a) + static_cast<float>(source[c]) * a;
                target[c] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
            }
        }
    }
}

RgbaImage compose_splash(std::span<std::uint8_t const> logo_png, float dpi)
{
    auto sizes = splash_sizes(dpi);
    // A negative dpi gives negative sizes, which would become huge when cast to unsigned; they are
    // raised to 0 first.
    auto canvas = blank_canvas(static_cast<std::uint32_t>(std::max(sizes.width, 0)),
        static_cast<std::uint32_t>(std::max(sizes.height, 0)));
    auto frame = decode_logo(logo_png);
    if (!frame || sizes.box <= 0)
        return canvas;
    auto box = scale_nearest(*frame, static_cast<std::uint32_t>(sizes.box));
    // Must precede the blend, which reads the alpha cleared here.
    clear_near_white(box);
    compose_logo(canvas, box);
    return canvas;
}

}

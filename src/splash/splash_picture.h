#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varno::splash {

// Window and logo box sizes in physical pixels for a screen of `dpi` dots per inch.
struct SplashSizes {
    std::int32_t width = 0, height = 0, box = 0;
};
SplashSizes splash_sizes(float dpi);

// Float to int32 by truncation toward zero; NaN gives 0, out-of-range values saturate.
std::int32_t saturating_i32(float value);
// Float to uint32 by truncation; NaN and negatives give 0, values above the maximum saturate.
std::uint32_t saturating_u32(float value);

// Pixels of 4 bytes (red, green, blue, alpha), rows from the top.
struct RgbaImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// Red 225, green 230, blue 245 (#E1E6F5), opaque.
inline constexpr std::uint8_t splash_background[4] = { 225, 230, 245, 255 };

// Adds alpha 255 to each 3-byte RGB pixel.
std::vector<std::uint8_t> rgb_to_rgba(std::span<std::uint8_t const> rgb);

// Decodes a PNG with the expand transformation (palette to RGB, low-depth grey to 8 bits,
// transparency chunk to alpha). Returns RGB or RGBA frames as RGBA; nullopt when decoding fails,
// the image exceeds 64 MiB decoded, or the colour type is neither RGB nor RGBA.
std::optional<RgbaImage> decode_logo(std::span<std::uint8_t const> png);

// Nearest-neighbour scaling of `frame` into a square of `box` pixels (empty for box 0).
RgbaImage scale_nearest(RgbaImage const& frame, std::uint32_t box);

// Pixels whose red, green and blue all exceed 200 become fully transparent.
void clear_near_white(RgbaImage& image);

// A canvas filled with the splash background.
RgbaImage blank_canvas(std::uint32_t width, std::uint32_t height);

// Blends `box` onto `canvas`, centred horizontally and raised by 4% of the canvas height.
void compose_logo(RgbaImage& canvas, RgbaImage const& box);

// The whole splash picture for `dpi`: background, and the logo when it decodes.
RgbaImage compose_splash(std::span<std::uint8_t const> logo_png, float dpi);

// The logo stored in the program (a square RGBA PNG).
std::span<std::uint8_t const> splash_logo_png();

}

/*
 * Settles ASCII and the range from U+0100 to U+167F by comparison, leaves other code points to
 * ICU, and splits text with that same test.
 */
#include "common/white_space.h"

#include "common/utf8.h"

#include <unicode/uchar.h>

namespace varno {

bool is_white_space(char32_t c)
{
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    // U+0085 and U+00A0 lie below this range and U+1680 just past it, so all three still reach
    // ICU.
    if (c >= 0x0100 && c < 0x1680)   // no White_Space code point here: Arabic text skips ICU
        return false;
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::vector<std::string_view> split_white_space(std::string_view text)
{
    std::vector<std::string_view> pieces;
    // The sign is tested before the cast: a negative value would turn into a huge code point.
    for_each_run(
        text, [](std::int32_t c) { return c < 0 || !is_white_space(static_cast<char32_t>(c)); },
        [&](std::string_view piece) { pieces.push_back(piece); });
    return pieces;
}

}

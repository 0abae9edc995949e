#include "common/white_space.h"

#include "common/utf8.h"

#include <unicode/uchar.h>

namespace varno {

bool is_white_space(char32_t c)
{
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    if (c >= 0x0100 && c < 0x1680)   // no White_Space code point here: Arabic text skips ICU
        return false;
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::vector<std::string_view> split_white_space(std::string_view text)
{
    std::vector<std::string_view> pieces;
    constexpr auto none = std::string_view::npos;
    std::size_t offset = 0;
    std::size_t piece_start = none;
    while (offset < text.size()) {
        auto start = offset;
        auto c = next_code_point(text, offset);
        bool space = c >= 0 && is_white_space(static_cast<char32_t>(c));
        if (!space && piece_start == none) {
            piece_start = start;
        } else if (space && piece_start != none) {
            pieces.push_back(text.substr(piece_start, start - piece_start));
            piece_start = none;
        }
    }
    if (piece_start != none)
        pieces.push_back(text.substr(piece_start));
    return pieces;
}

}

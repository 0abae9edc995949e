#pragma once

// White space as Unicode's White_Space property defines it, for every domain's text. Text is
// UTF-8; an invalid byte is never white space.

#include <string_view>
#include <vector>

namespace varno {

// True for a White_Space code point.
bool is_white_space(char32_t c);

// Cuts the text at every run of white space, dropping empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text);

}

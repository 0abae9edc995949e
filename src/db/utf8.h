#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace varno::db {

// The bytes as UTF-8, each maximal invalid subpart replaced by one U+FFFD (the Unicode
// recommended practice: "\xE2\x82" gives one U+FFFD, "\xC0\x80" two).
std::string decode_utf8_lossy(std::span<std::uint8_t const> bytes);

bool is_valid_utf8(std::span<std::uint8_t const> bytes);
inline bool is_valid_utf8(std::string_view text)
{
    return is_valid_utf8({ reinterpret_cast<std::uint8_t const*>(text.data()), text.size() });
}
inline std::string decode_utf8_lossy(std::string_view text)
{
    return decode_utf8_lossy({ reinterpret_cast<std::uint8_t const*>(text.data()), text.size() });
}

// Number of code points of a valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

}

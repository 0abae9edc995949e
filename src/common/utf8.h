#pragma once

// UTF-8 for the whole core: decoding and encoding one code point, validating, repairing,
// counting, and the stream that joins characters split over token pieces.

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace varno {

inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";   // U+FFFD

// The code point at text[at], moving `at` past it. An invalid sequence gives a negative value
// and moves `at` past its maximal invalid subpart (ICU's U8_NEXT).
inline std::int32_t next_code_point(std::string_view text, std::size_t& at)
{
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    auto offset = static_cast<std::int32_t>(at);
    UChar32 c;
    U8_NEXT(bytes, offset, static_cast<std::int32_t>(text.size()), c);
    at = static_cast<std::size_t>(offset);
    return c;
}

// The same, with U+FFFD for an invalid sequence.
inline char32_t next_code_point_or_fffd(std::string_view text, std::size_t& at)
{
    auto c = next_code_point(text, at);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// The code point that ends at text[at - 1], not reaching before `start`, moving `at` back to its
// start; negative when the bytes before `at` are invalid (ICU's U8_PREV).
inline std::int32_t previous_code_point(std::string_view text, std::size_t& at, std::size_t start = 0)
{
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    auto offset = static_cast<std::int32_t>(at);
    UChar32 c;
    U8_PREV(bytes, static_cast<std::int32_t>(start), offset, c);
    at = static_cast<std::size_t>(offset);
    return c;
}

inline char32_t previous_code_point_or_fffd(std::string_view text, std::size_t& at)
{
    auto c = previous_code_point(text, at);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// Calls emit(piece) for each longest run of code points that in_run accepts, in order. in_run
// takes next_code_point's value: negative for an invalid sequence.
template <typename InRun, typename Emit>
void for_each_run(std::string_view text, InRun in_run, Emit emit)
{
    constexpr auto none = std::string_view::npos;
    std::size_t offset = 0;
    std::size_t run_start = none;
    while (offset < text.size()) {
        auto start = offset;
        bool inside = in_run(next_code_point(text, offset));
        if (inside && run_start == none) {
            run_start = start;
        } else if (!inside && run_start != none) {
            emit(text.substr(run_start, start - run_start));
            run_start = none;
        }
    }
    if (run_start != none)
        emit(text.substr(run_start));
}

// Appends the UTF-8 form of `c`; a surrogate or a value past U+10FFFF appends nothing.
inline void append_utf8(std::string& out, char32_t c)
{
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    [[maybe_unused]] UBool error = false;
    U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
    out.append(reinterpret_cast<char const*>(buffer), static_cast<std::size_t>(length));
}

inline std::string utf8_of(char32_t c)
{
    std::string out;
    append_utf8(out, c);
    return out;
}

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

// Number of code points of a valid UTF-8 text (the bytes that are not continuation bytes).
std::size_t count_code_points(std::string_view text);

// Byte offset of the character `count` characters after the one at `from`, or the end.
std::size_t advance_code_points(std::string_view text, std::size_t from, std::size_t count);

// Turns a stream of token pieces into UTF-8 text. A character whose bytes are split over two
// pieces is held back until its last byte arrives (byte-level vocabularies split every Arabic
// letter that way); each byte that cannot be part of a character becomes U+FFFD.
class Utf8Stream {
public:
    // The complete characters of the carried tail followed by `piece`; an incomplete
    // sequence at the end is kept for the next call.
    std::string push(std::string_view piece);

    // Bytes still held back (an unfinished character when the stream ends: dropped).
    std::string const& pending() const { return m_pending; }

private:
    std::string m_pending;
};

}

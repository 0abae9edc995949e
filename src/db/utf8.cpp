/*
 * Checks and repairs UTF-8 by walking the bytes one sequence at a time. Decoding and validation
 * share the same sequence check, so a text that validates is decoded unchanged.
 */
#include "db/utf8.h"

namespace varno::db {

namespace {

// Length of the valid sequence starting at `at`, or 0 when it is invalid; `consumed` gets
// the length of the maximal subpart (at least 1) in that case.
std::size_t valid_sequence(std::span<std::uint8_t const> bytes, std::size_t at, std::size_t& consumed)
{
    // Reads without a bounds check: `at` must lie inside `bytes`, as both callers' loops ensure.
    std::uint8_t lead = bytes[at];
    consumed = 1;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;   // allowed range of the second byte
    // 0xC0 and 0xC1 could only begin overlong forms, so they fall through to invalid.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrower second byte shuts out overlong forms after 0xE0 and surrogates after 0xED:
        // ED A0 80 would be U+D800.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Likewise, 0xF0 must not encode below U+10000 nor 0xF4 above U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size())
            return 0;
        std::uint8_t byte = bytes[at + i];
        bool fits = i == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
        if (!fits)
            return 0;
        // Counts the bytes accepted so far: E2 82 41 fails at 41 with 2 consumed, and decoding
        // resumes at the 41.
        consumed = i + 1;
    }
    return length;
}

}

std::string decode_utf8_lossy(std::span<std::uint8_t const> bytes)
{
    std::string out;
    // Only a first guess: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t consumed = 0;
        if (std::size_t length = valid_sequence(bytes, at, consumed)) {
            out.append(reinterpret_cast<char const*>(bytes.data() + at), length);
            at += length;
        } else {
            out.append("\xEF\xBF\xBD");
            at += consumed;
        }
    }
    return out;
}

bool is_valid_utf8(std::span<std::uint8_t const> bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t consumed = 0;
        std::size_t length = valid_sequence(bytes, at, consumed);
        if (!length)
            return false;
        at += length;
    }
    return true;
}

std::size_t count_code_points(std::string_view text)
{
    std::size_t count = 0;
    // Counts the bytes that are not continuation bytes (10xxxxxx), so C3 A9 counts once.
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

}

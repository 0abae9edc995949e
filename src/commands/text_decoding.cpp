/*
 * Turns a file's bytes into UTF-8 text by choosing one decoder from the leading bytes and then
 * checking the result. A byte-order mark settles the choice; without one, valid UTF-8 wins and
 * Windows-1256 takes the rest. The decoders for UTF-8 and UTF-16 can refuse their input, while the
 * Windows-1256 one accepts any byte, so it has to come last.
 */
#include "commands/text_decoding.h"

#include "common/utf8.h"

#include <unicode/utf16.h>

#include <array>
#include <cstdint>

namespace varno::commands {

namespace {

// Windows-1256 bytes 0x80 to 0xFF; the lower half is ASCII.
constexpr std::array<char16_t, 128> windows_1256_high = {
    0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0679, 0x2039, 0x0152, 0x0686, 0x0698, 0x0688,
    0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA,
    0x00A0, 0x060C, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x061B, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x061F,
    0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627,
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x00D7,
    0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,
    0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0649, 0x064A, 0x00EE, 0x00EF,
    0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7,
    0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,
};

std::optional<std::string> decode_utf8(std::string_view bytes)
{
    if (!is_valid_utf8(bytes))
        return std::nullopt;
    return std::string(bytes);
}

// Refuses an odd trailing byte and every unpaired surrogate.
std::optional<std::string> decode_utf16(std::string_view bytes, bool little_endian)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    // Joins two bytes into one code unit; the even size checked above keeps at + 1 in range.
    // Little-endian bytes 27 06 give 0x27 | 0x06 << 8 = 0x0627.
    auto unit = [&](std::size_t at) {
        auto first = static_cast<std::uint8_t>(bytes[at]);
        auto second = static_cast<std::uint8_t>(bytes[at + 1]);
        return static_cast<char16_t>(little_endian ? first | second << 8 : first << 8 | second);
    };
    std::string out;
    // A two-byte unit becomes at most three bytes of UTF-8, and a four-byte surrogate pair becomes
    // four, so this is enough for the whole result.
    out.reserve(bytes.size() * 3 / 2);
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        char16_t lead = unit(at);
        // A lead surrogate consumes its trail below, so a trail met here has no partner.
        if (U16_IS_TRAIL(lead))
            return std::nullopt;
        if (!U16_IS_LEAD(lead)) {
            append_utf8(out, lead);
            continue;
        }
        if (at + 2 >= bytes.size() || !U16_IS_TRAIL(unit(at + 2)))
            return std::nullopt;
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra step of 2 then skips
        // the trail unit.
        append_utf8(out, U16_GET_SUPPLEMENTARY(lead, unit(at + 2)));
        at += 2;
    }
    return out;
}

std::string decode_windows_1256(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char byte : bytes) {
        auto value = static_cast<std::uint8_t>(byte);
        // The cast to unsigned matters, since a plain char may be negative from 0x80 up. Byte 0xC7
        // reads index 0x47 (71), which holds U+0627.
        if (value < 0x80)
            out += byte;
        else
            append_utf8(out, windows_1256_high[value - 0x80]);
    }
    return out;
}

}

std::string_view encoding_name(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return "utf-8";
    case TextEncoding::Utf16Le:
        return "utf-16le";
    case TextEncoding::Utf16Be:
        return "utf-16be";
    case TextEncoding::Windows1256:
        return "windows-1256";
    }
    // Reached only by a value outside the enumerators.
    return "utf-8";
}

std::optional<DecodedText> decode_text_file(std::string_view bytes)
{
    std::optional<DecodedText> decoded;
    // Leaves `decoded` empty when the decoder refused the bytes, which the check after the chain
    // turns into nullopt.
    auto take = [&](std::optional<std::string> text, TextEncoding encoding) {
        if (text)
            decoded = DecodedText { .text = std::move(*text), .encoding = encoding };
    };
    // Marks are tested first because FF FE and FE FF are not valid UTF-8 and would otherwise be
    // read as Windows-1256 letters. A marked file that fails its decoder is refused without trying
    // another encoding.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        take(decode_utf8(bytes.substr(3)), TextEncoding::Utf8);
    else if (bytes.starts_with("\xFF\xFE"))
        take(decode_utf16(bytes.substr(2), /*little_endian =*/true), TextEncoding::Utf16Le);
    else if (bytes.starts_with("\xFE\xFF"))
        take(decode_utf16(bytes.substr(2), /*little_endian =*/false), TextEncoding::Utf16Be);
    else if (auto utf8 = decode_utf8(bytes))
        take(std::move(utf8), TextEncoding::Utf8);
    else
        take(decode_windows_1256(bytes), TextEncoding::Windows1256);
    if (!decoded)
        return std::nullopt;
    auto const& text = decoded->text;
    // NUL is valid UTF-8, so UTF-16 Latin text without a mark, such as 41 00, passes the decoder
    // as UTF-8 and is stopped here.
    if (text.find('\0') != std::string::npos || text.find(replacement_character) != std::string::npos)
        return std::nullopt;
    return decoded;
}

}

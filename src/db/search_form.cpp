#include "db/search_form.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace varno::db {

namespace {

enum class Drop { Marks, Nothing };

constexpr std::array<char, 128> make_ascii_lower()
{
    std::array<char, 128> table {};
    for (int i = 0; i < 128; ++i)
        table[i] = static_cast<char>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
    return table;
}
constexpr auto ascii_lower = make_ascii_lower();

// U+064B..U+0655, U+065F, U+0670 and the tatweel U+0640.
constexpr bool is_dropped_mark(UChar32 c)
{
    return (c >= 0x064B && c <= 0x0655) || c == 0x065F || c == 0x0670 || c == 0x0640;
}

void append_utf8(std::string& out, UChar32 c)
{
    char buffer[4];
    std::int32_t length = 0;
    [[maybe_unused]] UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, 4, c, error);
    out.append(buffer, static_cast<std::size_t>(length));
}

bool is_case_ignorable(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE); }
bool is_cased(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_CASED); }

// Final_Sigma: a cased letter, then case-ignorables, before the sigma; no case-ignorables
// followed by a cased letter after it.
bool is_final_sigma(std::string_view text, std::int32_t start, std::int32_t end)
{
    auto const* s = reinterpret_cast<std::uint8_t const*>(text.data());
    auto const length = static_cast<std::int32_t>(text.size());
    bool preceded = false;
    for (std::int32_t i = start; i > 0;) {
        UChar32 c;
        U8_PREV_OR_FFFD(s, 0, i, c);
        if (is_case_ignorable(c))
            continue;
        preceded = is_cased(c);
        break;
    }
    if (!preceded)
        return false;
    for (std::int32_t i = end; i < length;) {
        UChar32 c;
        U8_NEXT_OR_FFFD(s, i, length, c);
        if (is_case_ignorable(c))
            continue;
        return !is_cased(c);
    }
    return true;
}

// Outside ASCII and the Arabic block, the full lower-case mapping equals the simple one
// except for U+0130 (one letter becomes two) and the context-dependent capital sigma.
void append_lower_slow(std::string_view text, std::int32_t start, std::int32_t end, UChar32 c, std::string& out)
{
    if (c == 0x0130) {
        out.append("i\xCC\x87");
        return;
    }
    if (c == 0x03A3) {
        append_utf8(out, is_final_sigma(text, start, end) ? 0x03C2 : 0x03C3);
        return;
    }
    UChar32 lower = u_tolower(c);
    if (lower == c && c != 0xFFFD) {
        out.append(text.data() + start, static_cast<std::size_t>(end - start));
        return;
    }
    append_utf8(out, lower);
}

template<Drop drop>
void append_folded(std::string_view text, std::string& out)
{
    auto const* s = reinterpret_cast<std::uint8_t const*>(text.data());
    auto const length = static_cast<std::int32_t>(text.size());
    out.reserve(out.size() + text.size());
    std::int32_t i = 0;
    while (i < length) {
        std::uint8_t const lead = s[i];
        if (lead < 0x80) {
            // A run of ASCII is lowered in place after one bulk append.
            std::int32_t j = i + 1;
            while (j < length && s[j] < 0x80)
                ++j;
            std::size_t const at = out.size();
            out.append(text.data() + i, static_cast<std::size_t>(j - i));
            for (std::size_t k = at; k < out.size(); ++k)
                out[k] = ascii_lower[static_cast<std::uint8_t>(out[k])];
            i = j;
            continue;
        }
        if (lead >= 0xD8 && lead <= 0xDB && i + 1 < length && (s[i + 1] & 0xC0) == 0x80) {
            // U+0600..U+06FF: no cased letters; only the marks may be dropped.
            if constexpr (drop == Drop::Marks) {
                UChar32 const c = ((lead & 0x1F) << 6) | (s[i + 1] & 0x3F);
                if (!is_dropped_mark(c))
                    out.append(text.data() + i, 2);
            } else {
                out.append(text.data() + i, 2);
            }
            i += 2;
            continue;
        }
        std::int32_t const start = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(s, i, length, c);
        append_lower_slow(text, start, i, c, out);
    }
}

// Byte offset of the character after `count` characters from `from`, or the end.
std::size_t advance_chars(std::string_view text, std::size_t from, std::size_t count)
{
    std::size_t i = from;
    while (count > 0 && i < text.size()) {
        ++i;
        while (i < text.size() && (static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80)
            ++i;
        --count;
    }
    return i;
}

std::size_t count_chars(std::string_view text)
{
    std::size_t count = 0;
    for (char byte : text)
        count += (static_cast<std::uint8_t>(byte) & 0xC0) != 0x80;
    return count;
}

std::string snippet_at(std::string_view text, std::size_t match, std::size_t needle_chars)
{
    constexpr std::size_t before = 30, after = 50, longest = 80;
    std::size_t const b = count_chars(text.substr(0, match));
    std::size_t const first = b > before ? b - before : 0;
    std::size_t const begin = advance_chars(text, 0, first);
    std::size_t const wanted = b + needle_chars + after - first;
    std::size_t const end = advance_chars(text, begin, std::min(wanted, longest));
    std::string snippet(text.substr(begin, end - begin));
    if (wanted > longest && end < text.size())
        snippet += "...";
    return snippet;
}

}

void append_search_form(std::string_view text, std::string& out) { append_folded<Drop::Marks>(text, out); }

std::string search_form(std::string_view text)
{
    std::string out;
    append_search_form(text, out);
    return out;
}

void append_lower_case(std::string_view text, std::string& out) { append_folded<Drop::Nothing>(text, out); }

std::string lower_case(std::string_view text)
{
    std::string out;
    append_lower_case(text, out);
    return out;
}

std::int64_t count_occurrences(std::string_view text, std::string_view needle)
{
    if (needle.empty() || text.empty())
        return 0;
    std::int64_t count = 0;
    char const* at = text.data();
    char const* const end = text.data() + text.size();
    while (auto const* found = static_cast<char const*>(memmem(at, end - at, needle.data(), needle.size()))) {
        ++count;
        at = found + needle.size();
    }
    return count;
}

std::string make_form_snippet(std::string_view form, std::string_view needle)
{
    auto const match = form.find(needle);
    if (match == std::string_view::npos)
        return std::string(form.substr(0, advance_chars(form, 0, 80)));
    return snippet_at(form, match, count_chars(needle));
}

std::string make_search_snippet(std::string_view text, std::string_view needle)
{
    std::string const lowered = lower_case(text);
    auto const match = lowered.find(needle);
    if (match == std::string::npos)
        return std::string(text.substr(0, advance_chars(text, 0, 80)));
    // Lowering turns U+0130 into two characters and leaves every other count alone: map the
    // match's character position back to the text as passed and cut from that.
    std::size_t const lowered_before = count_chars(std::string_view(lowered).substr(0, match));
    std::size_t lowered_seen = 0, at = 0;
    while (at < text.size()) {
        bool const dotted_capital_i = text.compare(at, 2, "\xC4\xB0") == 0;
        std::size_t const width = dotted_capital_i ? 2 : 1;
        if (lowered_seen + width > lowered_before)
            break;
        lowered_seen += width;
        at = advance_chars(text, at, 1);
    }
    return snippet_at(text, at, count_chars(needle));
}

}

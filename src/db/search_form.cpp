#include "db/search_form.h"

#include "common/utf8.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <unicode/uchar.h>

#if defined(__x86_64__)
#include <immintrin.h>
#define VARNO_SEARCH_FORM_SSSE3 1
#endif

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

bool is_case_ignorable(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE); }
bool is_cased(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_CASED); }

// Final_Sigma: a cased letter, then case-ignorables, before the sigma; no case-ignorables
// followed by a cased letter after it.
bool is_final_sigma(std::string_view text, std::int32_t start, std::int32_t end)
{
    bool preceded = false;
    for (auto i = static_cast<std::size_t>(start); i > 0;) {
        UChar32 c = previous_code_point_or_fffd(text, i);
        if (is_case_ignorable(c))
            continue;
        preceded = is_cased(c);
        break;
    }
    if (!preceded)
        return false;
    for (auto i = static_cast<std::size_t>(end); i < text.size();) {
        UChar32 c = next_code_point_or_fffd(text, i);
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

// Byte classes of the fast path: ASCII, a lead byte of U+0600..U+06FF, a continuation byte;
// any other lead byte takes the slow path.
enum ByteClass : std::uint8_t { byte_ascii, byte_arabic_lead, byte_continuation, byte_other };
constexpr std::array<std::uint8_t, 256> make_byte_class()
{
    std::array<std::uint8_t, 256> table {};
    for (int b = 0; b < 256; ++b)
        table[b] = b < 0x80 ? byte_ascii : b < 0xC0 ? byte_continuation : (b >= 0xD8 && b <= 0xDB) ? byte_arabic_lead : byte_other;
    return table;
}
constexpr auto byte_class = make_byte_class();

// 1 for the second byte of a dropped mark whose lead byte is 0xD9 (U+0640..U+067F).
constexpr std::array<std::uint8_t, 256> make_dropped_after_d9()
{
    std::array<std::uint8_t, 256> table {};
    for (UChar32 c = 0x0640; c < 0x0680; ++c)
        table[0x80 | (c & 0x3F)] = is_dropped_mark(c) ? 1 : 0;
    return table;
}
constexpr auto dropped_after_d9 = make_dropped_after_d9();

// ASCII lowered; every other byte unchanged.
constexpr std::array<char, 256> make_byte_lower()
{
    std::array<char, 256> table {};
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
    return table;
}
constexpr auto byte_lower = make_byte_lower();

#ifdef VARNO_SEARCH_FORM_SSSE3

// For each 8-bit keep mask, the byte indices of its set bits in order (0x80 for the rest):
// the shuffle that packs the kept bytes of an 8-byte half to its front.
constexpr std::array<std::array<std::uint8_t, 8>, 256> make_pack_table()
{
    std::array<std::array<std::uint8_t, 8>, 256> table {};
    for (int mask = 0; mask < 256; ++mask) {
        int at = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (mask & (1 << bit))
                table[mask][at++] = static_cast<std::uint8_t>(bit);
        }
        while (at < 8)
            table[mask][at++] = 0x80;
    }
    return table;
}
alignas(16) constexpr auto pack_table = make_pack_table();

bool has_ssse3()
{
    static bool const supported = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
    return supported;
}

// Folds the 16 bytes at `s` (s[-1] is `previous`, s[16] must be readable) when all of them are
// ASCII or whole characters of U+0600..U+06FF, the same way the byte loop below does, and
// writes at most 16 bytes at `w`. Answers the number written, or -1 (nothing written) when the
// block holds anything else.
template<Drop drop>
__attribute__((target("ssse3,popcnt"))) int fold_block(std::uint8_t const* s, std::uint8_t previous, char* w)
{
    __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(s));
    auto const bits = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
    unsigned const non_ascii = bits(v);
    unsigned const lead = bits(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xFC))), _mm_set1_epi8(char(0xD8))));
    unsigned const continuation = bits(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xC0))), _mm_set1_epi8(char(0x80))));
    std::uint8_t const next = s[16];
    unsigned const previous_lead = byte_class[previous] == byte_arabic_lead;
    bool const next_continuation = byte_class[next] == byte_continuation;
    if ((non_ascii & ~(lead | continuation)) != 0 || continuation != (((lead << 1) | previous_lead) & 0xFFFF)
        || ((lead & 0x8000) && !next_continuation))
        return -1;

    __m128i const upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
    __m128i const lowered = _mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
    unsigned keep = 0xFFFF;
    if constexpr (drop == Drop::Marks) {
        // Second bytes of the dropped marks after 0xD9: 0x80, 0x8B..0x95, 0x9F, 0xB0.
        __m128i const from_8b = _mm_sub_epi8(v, _mm_set1_epi8(char(0x8B)));
        __m128i const in_8b_95 = _mm_cmpeq_epi8(_mm_min_epu8(from_8b, _mm_set1_epi8(0x0A)), from_8b);
        unsigned const second = bits(_mm_or_si128(_mm_or_si128(in_8b_95, _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0x80)))),
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0x9F))), _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xB0))))));
        unsigned const d9 = bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xD9))));
        unsigned const dropped_second = second & ((d9 << 1) | (previous == 0xD9));
        unsigned const dropped_lead = d9 & ((second >> 1) | (unsigned { dropped_after_d9[next] } << 15));
        keep = ~(dropped_second | dropped_lead) & 0xFFFF;
    }
    if (keep == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), lowered);
        return 16;
    }
    unsigned const low = keep & 0xFF, high = keep >> 8;
    __m128i const low_pack = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(pack_table[low].data()));
    __m128i const high_pack = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(pack_table[high].data()));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(lowered, low_pack));
    int const low_count = __builtin_popcount(low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(w + low_count), _mm_shuffle_epi8(_mm_srli_si128(lowered, 8), high_pack));
    return low_count + __builtin_popcount(high);
}

#endif

// The hot loop of every search. ASCII and the Arabic block (what novels are made of) are
// decided byte by byte from the byte and its neighbours, so nothing depends on where the
// previous character ended: every byte is written and the write pointer moves by 0 (a byte of
// a dropped mark) or 1. Vocalised text alternates letters and marks too irregularly for
// branch prediction, so that choice has no branch. Neither script ever grows, so the output is
// sized once; any other character goes through ICU one at a time.
template<Drop drop>
void append_folded(std::string_view text, std::string& out)
{
    auto const* s = reinterpret_cast<std::uint8_t const*>(text.data());
    auto const length = static_cast<std::int32_t>(text.size());
    std::size_t const start_size = out.size();
    // Room for the 16 bytes a block always stores.
    constexpr std::size_t slack = 16;
    out.resize(start_size + text.size() + slack);
    char* w = out.data() + start_size;
    std::uint8_t previous = 0;
    std::int32_t i = 0;
#ifdef VARNO_SEARCH_FORM_SSSE3
    bool const blocks = has_ssse3();
#endif
    while (i < length) {
#ifdef VARNO_SEARCH_FORM_SSSE3
        if (blocks && length - i > 16) {
            int const written = fold_block<drop>(s + i, previous, w);
            if (written >= 0) {
                w += written;
                i += 16;
                previous = s[i - 1];
                continue;
            }
        }
#endif
        std::uint8_t const byte = s[i];
        std::uint8_t const next = i + 1 < length ? s[i + 1] : 0;
        unsigned const kind = byte_class[byte];
        unsigned const slow = (kind == byte_other)
            | ((kind == byte_arabic_lead) & (byte_class[next] != byte_continuation))
            | ((kind == byte_continuation) & (byte_class[previous] != byte_arabic_lead));
        if (!slow) [[likely]] {
            *w = byte_lower[byte];
            unsigned dropped = 0;
            if constexpr (drop == Drop::Marks)
                dropped = ((byte == 0xD9) & dropped_after_d9[next]) | ((previous == 0xD9) & dropped_after_d9[byte]);
            w += 1 - dropped;
            previous = byte;
            ++i;
            continue;
        }
        // The rare path may write more than it reads: hand the string back to std::string.
        out.resize(static_cast<std::size_t>(w - out.data()));
        std::int32_t const char_start = i;
        auto at = static_cast<std::size_t>(i);
        UChar32 c = next_code_point_or_fffd(text, at);
        i = static_cast<std::int32_t>(at);
        append_lower_slow(text, char_start, i, c, out);
        std::size_t const resumed = out.size();
        out.resize(resumed + static_cast<std::size_t>(length - i) + slack);
        w = out.data() + resumed;
        previous = s[i - 1];
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
}

std::string snippet_at(std::string_view text, std::size_t match, std::size_t needle_chars)
{
    constexpr std::size_t before = 30, after = 50, longest = 80;
    std::size_t const b = count_code_points(text.substr(0, match));
    std::size_t const first = b > before ? b - before : 0;
    std::size_t const begin = advance_code_points(text, 0, first);
    std::size_t const wanted = b + needle_chars + after - first;
    std::size_t const end = advance_code_points(text, begin, std::min(wanted, longest));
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
        return std::string(form.substr(0, advance_code_points(form, 0, 80)));
    return snippet_at(form, match, count_code_points(needle));
}

std::string make_search_snippet(std::string_view text, std::string_view needle)
{
    std::string const lowered = lower_case(text);
    auto const match = lowered.find(needle);
    if (match == std::string::npos)
        return std::string(text.substr(0, advance_code_points(text, 0, 80)));
    // Lowering turns U+0130 into two characters and leaves every other count alone: map the
    // match's character position back to the text as passed and cut from that.
    std::size_t const lowered_before = count_code_points(std::string_view(lowered).substr(0, match));
    std::size_t lowered_seen = 0, at = 0;
    while (at < text.size()) {
        bool const dotted_capital_i = text.compare(at, 2, "\xC4\xB0") == 0;
        std::size_t const width = dotted_capital_i ? 2 : 1;
        if (lowered_seen + width > lowered_before)
            break;
        lowered_seen += width;
        at = advance_code_points(text, at, 1);
    }
    return snippet_at(text, at, count_code_points(needle));
}

}

#include "db/search_prefilter.h"

#include "common/utf8.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define VARNO_PREFILTER_AVX2 1
#endif

namespace varno::db {

namespace {

bool is_simple(char32_t c) { return c < 0x80 || (c >= 0x0600 && c <= 0x06FF); }
bool is_ascii_letter(char32_t c) { return c >= 'a' && c <= 'z'; }

// Second bytes after 0xD9 of the marks the search form drops (U+064B..U+0655, U+065F, U+0670
// and the tatweel U+0640).
bool is_dropped_after_d9(std::uint8_t b)
{
    return b == 0x80 || (b >= 0x8B && b <= 0x95) || b == 0x9F || b == 0xB0;
}

// Rough share of each character in running text, to pick the rarest pair of a needle.
double frequency(char32_t c)
{
    static constexpr std::array<double, 26> english = { 8.2, 1.5, 2.8, 4.3, 12.7, 2.2, 2.0, 6.1, 7.0, 0.15, 0.8, 4.0,
        2.4, 6.7, 7.5, 1.9, 0.1, 6.0, 6.3, 9.1, 2.8, 1.0, 2.4, 0.15, 2.0, 0.07 };
    struct Share { char32_t letter; double share; };
    static constexpr Share arabic[] = { { U'ا', 12 }, { U'ل', 11 }, { U'ي', 8 }, { U'م', 7 }, { U'و', 7 }, { U'ن', 6 },
        { U'ه', 5 }, { U'ر', 5 }, { U'ب', 4 }, { U'ت', 4 }, { U'ع', 3.5 }, { U'ك', 3 }, { U'ف', 3 }, { U'د', 3 },
        { U'س', 2.5 }, { U'ق', 2.5 }, { U'ة', 2.5 }, { U'أ', 2 }, { U'ح', 2 }, { U'ج', 1.5 }, { U'إ', 1 }, { U'ى', 1 },
        { U'ش', 1 }, { U'ص', 1 }, { U'خ', 1 }, { U'ط', 0.8 }, { U'ز', 0.6 } };
    if (is_ascii_letter(c))
        return english[c - 'a'];
    if (c == ' ')
        return 15;
    for (auto const& entry : arabic) {
        if (entry.letter == c)
            return entry.share;
    }
    return 0.5;
}

constexpr std::string_view kelvin_sign = "\xE2\x84\xAA";            // lower-cases to k
constexpr std::string_view capital_i_with_dot = "\xC4\xB0";         // lower-cases to i and U+0307

// The stored forms whose search form starts (`as_second`) or, alone, is the character `c`:
// a letter in either case, the Kelvin sign for k, and for a second character also the capital
// I with dot, whose form starts with i.
std::vector<std::string> stored_forms(char32_t c, bool as_second)
{
    std::vector<std::string> forms { utf8_of(c) };
    if (is_ascii_letter(c)) {
        forms.push_back(std::string(1, static_cast<char>(c - 'a' + 'A')));
        if (c == 'k')
            forms.emplace_back(kelvin_sign);
        if (c == 'i' && as_second)
            forms.emplace_back(capital_i_with_dot);
    }
    return forms;
}

bool stored_at(std::string_view text, std::size_t at, std::string_view form)
{
    return at <= text.size() && text.size() - at >= form.size() && text.compare(at, form.size(), form) == 0;
}

// How the block test knows a character: one stored form of one or two bytes, or an ASCII
// letter in either case (its byte with 0x20 set). Unset for a character with more forms (k
// with the Kelvin sign, i with the capital I with dot as a second character).
std::optional<BlockChar> block_char(char32_t c, std::vector<std::string> const& forms)
{
    if (is_ascii_letter(c) && forms.size() == 2)
        return BlockChar { .bytes = { static_cast<std::uint8_t>(c), 0 }, .size = 1, .fold = 0x20 };
    if (forms.size() != 1 || forms[0].size() > 2)
        return std::nullopt;
    BlockChar known { .bytes = {}, .size = static_cast<std::uint8_t>(forms[0].size()), .fold = 0 };
    std::copy(forms[0].begin(), forms[0].end(), known.bytes.begin());
    return known;
}

#ifdef VARNO_PREFILTER_AVX2

bool has_avx2()
{
    static bool const supported = __builtin_cpu_supports("avx2");
    return supported;
}

#define VARNO_PREFILTER_TARGET __attribute__((target("avx2")))

VARNO_PREFILTER_TARGET inline __m256i load(std::uint8_t const* at)
{
    return _mm256_loadu_si256(reinterpret_cast<__m256i const*>(at));
}

// The pair test of 32 positions at a time, its constants held in registers: the first
// character followed by the second or by a dropped mark (0xD9, then 0x80, 0x8B..0x95, 0x9F or
// 0xB0). After an ASCII letter 0xD9 alone is rare enough: its candidates are settled one by one.
template<int first_size, int second_size>
struct PairTest {
    static constexpr bool exact_mark = first_size == 2;
    // The bytes a test of 32 positions reads from the first.
    static constexpr std::size_t reach = 32 + first_size + (exact_mark ? 2 : 1);

    VARNO_PREFILTER_TARGET PairTest(BlockChar const& first, BlockChar const& second)
        : first_fold(_mm256_set1_epi8(static_cast<char>(first.fold)))
        , first_0(_mm256_set1_epi8(static_cast<char>(first.bytes[0])))
        , first_1(_mm256_set1_epi8(static_cast<char>(first.bytes[1])))
        , second_fold(_mm256_set1_epi8(static_cast<char>(second.fold)))
        , second_0(_mm256_set1_epi8(static_cast<char>(second.bytes[0])))
        , second_1(_mm256_set1_epi8(static_cast<char>(second.bytes[1])))
        , first_bytes(first)
    {
    }

    // Of the 32 positions from `at`: those where the character stands.
    template<int size>
    VARNO_PREFILTER_TARGET static __m256i char_at(std::uint8_t const* at, __m256i fold, __m256i byte_0, __m256i byte_1)
    {
        __m256i found = _mm256_cmpeq_epi8(_mm256_or_si256(load(at), fold), byte_0);
        if constexpr (size == 2)
            found = _mm256_and_si256(found, _mm256_cmpeq_epi8(load(at + 1), byte_1));
        return found;
    }

    // Of the 32 positions from `at`: those where a dropped mark starts.
    VARNO_PREFILTER_TARGET static __m256i mark_at(std::uint8_t const* at)
    {
        __m256i const lead = _mm256_cmpeq_epi8(load(at), _mm256_set1_epi8(char(0xD9)));
        if constexpr (!exact_mark)
            return lead;
        __m256i const second = load(at + 1);
        __m256i const from_8b = _mm256_sub_epi8(second, _mm256_set1_epi8(char(0x8B)));
        __m256i mark = _mm256_cmpeq_epi8(_mm256_min_epu8(from_8b, _mm256_set1_epi8(0x0A)), from_8b);
        mark = _mm256_or_si256(mark, _mm256_cmpeq_epi8(second, _mm256_set1_epi8(char(0x80))));
        mark = _mm256_or_si256(mark, _mm256_cmpeq_epi8(second, _mm256_set1_epi8(char(0x9F))));
        mark = _mm256_or_si256(mark, _mm256_cmpeq_epi8(second, _mm256_set1_epi8(char(0xB0))));
        return _mm256_and_si256(lead, mark);
    }

    // Of the 32 positions from `at`: the candidates.
    VARNO_PREFILTER_TARGET __m256i operator()(std::uint8_t const* at) const
    {
        __m256i const follows = _mm256_or_si256(
            char_at<second_size>(at + first_size, second_fold, second_0, second_1), mark_at(at + first_size));
        return _mm256_and_si256(char_at<first_size>(at, first_fold, first_0, first_1), follows);
    }

    // Whether the first character stands at `at` (one position, for the last bytes).
    bool first_at(std::uint8_t const* t, std::size_t size, std::size_t at) const
    {
        if (size - at < first_size || (t[at] | first_bytes.fold) != first_bytes.bytes[0])
            return false;
        return first_size == 1 || t[at + 1] == first_bytes.bytes[1];
    }

    __m256i first_fold, first_0, first_1, second_fold, second_0, second_1;
    BlockChar first_bytes;
};

// Calls `settle` on each candidate of the 32 positions from `base` in `mask` until it answers true.
template<typename Settle>
inline bool settle_all(unsigned mask, std::size_t base, Settle const& settle)
{
    for (; mask; mask &= mask - 1) {
        if (settle(base + static_cast<std::size_t>(__builtin_ctz(mask))))
            return true;
    }
    return false;
}

// Tests every pair of the text: the first character followed by the second or by a mark,
// 64 and 32 positions at a time while the bytes a test reads remain, then the positions left
// in one test ending at the text's end, then the last few one by one. Calls `settle` on each
// candidate's position until it answers true, and answers whether one did.
template<int first_size, int second_size, typename Settle>
VARNO_PREFILTER_TARGET bool find_pair_in_blocks(std::string_view text, BlockChar const& first, BlockChar const& second,
    Settle const& settle)
{
    using Test = PairTest<first_size, second_size>;
    Test const test(first, second);
    auto const* t = reinterpret_cast<std::uint8_t const*>(text.data());
    std::size_t const size = text.size();
    std::size_t at = 0;
    if (size >= Test::reach) {
        std::size_t const last_block = size - Test::reach;   // where the last whole test starts
        for (; at + 32 <= last_block; at += 64) {
            __m256i const low = test(t + at);
            __m256i const high = test(t + at + 32);
            __m256i const both = _mm256_or_si256(low, high);
            if (!_mm256_testz_si256(both, both)) {
                if (settle_all(static_cast<unsigned>(_mm256_movemask_epi8(low)), at, settle)
                    || settle_all(static_cast<unsigned>(_mm256_movemask_epi8(high)), at + 32, settle))
                    return true;
            }
        }
        if (at <= last_block) {
            if (settle_all(static_cast<unsigned>(_mm256_movemask_epi8(test(t + at))), at, settle))
                return true;
            at += 32;
        }
        // The positions up to last_block + 31 not tested yet, in one test that ends at the end.
        if (at <= last_block + 31) {
            unsigned const tested = static_cast<unsigned>(at - last_block);   // at most 31
            unsigned const mask = static_cast<unsigned>(_mm256_movemask_epi8(test(t + last_block)));
            if (settle_all(mask & (~0u << tested), last_block, settle))
                return true;
        }
        at = last_block + 32;
    }
    for (; at < size; ++at) {
        if (test.first_at(t, size, at) && settle(at))
            return true;
    }
    return false;
}

#endif

}

FormPrefilter::FormPrefilter(std::string_view needle)
{
    // The needle's code points with their byte offsets.
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < needle.size();)
        points.push_back(next_code_point_or_fffd(needle, i));
    double& best = m_pair_share;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        char32_t const a = points[k], b = points[k + 1];
        if (!is_simple(a) || !is_simple(b))
            continue;
        double const score = frequency(a) * frequency(b);
        if (m_active && score >= best)
            continue;
        m_active = true;
        best = score;
        m_first_forms = stored_forms(a, /*as_second =*/false);
        m_second_forms = stored_forms(b, /*as_second =*/true);
        m_anchor_first = frequency(a) <= frequency(b);
        m_block_first = block_char(a, m_first_forms);
        m_block_second = block_char(b, m_second_forms);
    }
}

// Whether the stored text holds the pair's first character ending at byte `end`, once the
// dropped marks just before `end` are stepped over.
bool FormPrefilter::matches_before(std::string_view text, std::size_t end) const
{
    auto const* t = reinterpret_cast<std::uint8_t const*>(text.data());
    while (end >= 2 && t[end - 2] == 0xD9 && is_dropped_after_d9(t[end - 1]))
        end -= 2;
    for (auto const& form : m_first_forms) {
        if (end >= form.size() && stored_at(text, end - form.size(), form))
            return true;
    }
    return false;
}

// Whether the stored text holds the pair's second character from byte `start`, once the
// dropped marks there are stepped over.
bool FormPrefilter::matches_after(std::string_view text, std::size_t start) const
{
    auto const* t = reinterpret_cast<std::uint8_t const*>(text.data());
    while (start + 1 < text.size() && t[start] == 0xD9 && is_dropped_after_d9(t[start + 1]))
        start += 2;
    for (auto const& form : m_second_forms) {
        if (stored_at(text, start, form))
            return true;
    }
    return false;
}

bool FormPrefilter::may_hold(std::string_view text) const
{
    if (!m_active)
        return true;
#ifdef VARNO_PREFILTER_AVX2
    // The whole pair tested 32 positions at a time; a candidate (the pair, or its first
    // character before a mark) is settled by matches_after.
    if (m_block_first && m_block_second && has_avx2()) {
        BlockChar const& a = *m_block_first;
        BlockChar const& b = *m_block_second;
        auto const settle = [&](std::size_t position) { return matches_after(text, position + a.size); };
        return a.size == 1
            ? (b.size == 1 ? find_pair_in_blocks<1, 1>(text, a, b, settle) : find_pair_in_blocks<1, 2>(text, a, b, settle))
            : (b.size == 1 ? find_pair_in_blocks<2, 1>(text, a, b, settle) : find_pair_in_blocks<2, 2>(text, a, b, settle));
    }
#endif
    return may_hold_from(text, 0);
}

// The search by the anchor character, one occurrence at a time, for the pairs that start at
// `from` or later (those that start before were tried): their characters all stand there.
bool FormPrefilter::may_hold_from(std::string_view text, std::size_t from) const
{
    for (auto const& form : m_anchor_first ? m_first_forms : m_second_forms) {
        std::size_t at = from;
        while (at < text.size()) {
            void const* found = form.size() == 1
                ? std::memchr(text.data() + at, form[0], text.size() - at)
                : memmem(text.data() + at, text.size() - at, form.data(), form.size());
            if (!found)
                break;
            std::size_t const position = static_cast<std::size_t>(static_cast<char const*>(found) - text.data());
            if (m_anchor_first) {
                // The capital I with dot ends its form with U+0307, never with the first
                // character of a simple pair, so it is not among the anchor's forms here.
                if (matches_after(text, position + form.size()))
                    return true;
            } else if (form == capital_i_with_dot) {
                // Its form is i and U+0307: the pair (x, i) ends at the i.
                if (matches_before(text, position))
                    return true;
            } else if (matches_before(text, position)) {
                return true;
            }
            at = position + 1;
        }
    }
    return false;
}

}

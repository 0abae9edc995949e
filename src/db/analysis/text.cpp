/*
 * Walks UTF-8 text one code point at a time to normalize it, split or count its words, and strip
 * marks or edge punctuation. The decoders move an offset and give a negative value for an invalid
 * sequence; that is tested before the cast to char32_t, so such bytes are not taken for a mark, a
 * blank or a word character. Kept text is copied as its original byte slice rather than encoded
 * again.
 */
#include "db/analysis/text.h"

#include "common/utf8.h"
#include "common/white_space.h"

#include <unicode/uchar.h>

#include <cstdint>

namespace varno::db {

namespace {

// Short vowels, tanween, wavy hamza below and superscript alef: what normalize_text removes.
bool is_short_vowel(char32_t c)
{
    return (c >= 0x064B && c <= 0x0650) || c == 0x065F || c == 0x0670;
}

constexpr char32_t tatweel = 0x0640;

// Wider than is_short_vowel: it also takes shadda, sukun and U+0653..U+0655, so the mark of a
// doubled letter survives normalize_text but not strip_arabic_diacritics.
bool is_arabic_diacritic(char32_t c)
{
    return (c >= 0x064B && c <= 0x0655) || c == 0x065F || c == 0x0670 || c == tatweel;
}

// A decoded code point (next_code_point) that belongs to a word; an invalid sequence does not.
constexpr auto in_word = [](std::int32_t c) { return c >= 0 && is_word_character(static_cast<char32_t>(c)); };

bool is_word_end_punctuation(char32_t c)
{
    switch (c) {
    case U'!': case U'"': case U'\'': case U'(': case U')': case U',': case U'-': case U'.':
    case U':': case U';': case U'?': case 0x00AB: case 0x00BB: case 0x060C: case 0x061B:
    case 0x061F: case 0x2014: case 0x2026:
        return true;
    default:
        return is_white_space(c);
    }
}

}

bool is_word_character(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    // Accepted whole, without asking ICU, so signs inside the range such as U+066A count as word
    // characters. The Arabic comma, semicolon and question mark lie below U+0621 and still
    // separate words.
    if (c >= 0x0621 && c <= 0x06FF)
        return true;
    auto uc = static_cast<UChar32>(c);
    if (U_GET_GC_MASK(uc) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK))
        return true;
    return u_isUAlphabetic(uc) || u_hasBinaryProperty(uc, UCHAR_JOIN_CONTROL);
}

std::string normalize_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool pending_blank = false;
    std::size_t offset = 0;
    while (offset < text.size()) {
        auto start = offset;
        auto c = next_code_point(text, offset);
        if (c >= 0) {
            auto cp = static_cast<char32_t>(c);
            if (is_short_vowel(cp) || cp == tatweel)
                continue;
            if (is_white_space(cp)) {
                // The blank is held back until something is kept after it, so runs at either end
                // leave none: "  a   b " gives "a b". A skipped vowel does not clear it, so white
                // space on both sides of one still folds into a single blank.
                pending_blank = !out.empty();
                continue;
            }
        }
        if (pending_blank) {
            out.push_back(' ');
            pending_blank = false;
        }
        out.append(text.substr(start, offset - start));
    }
    return out;
}

std::vector<std::string> tokenize_words(std::string_view text)
{
    std::vector<std::string> words;
    for_each_run(text, in_word, [&](std::string_view word) { words.emplace_back(word); });
    return words;
}

std::size_t count_words(std::string_view text)
{
    std::size_t words = 0;
    for_each_run(text, in_word, [&](std::string_view) { ++words; });
    return words;
}

std::string strip_arabic_diacritics(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        auto start = offset;
        auto c = next_code_point(text, offset);
        if (c >= 0 && is_arabic_diacritic(static_cast<char32_t>(c)))
            continue;
        out.append(text.substr(start, offset - start));
    }
    return out;
}

std::string trim_word_punctuation(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto next = begin;
        auto c = next_code_point(text, next);
        if (c < 0 || !is_word_end_punctuation(static_cast<char32_t>(c)))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    // Does not run when the first scan consumed everything, so punctuation alone gives an empty
    // string. Inner punctuation is not reached: "(yes, no)." gives "yes, no".
    while (end > begin) {
        auto previous = end;
        auto c = previous_code_point(text, previous, begin);
        if (c < 0 || !is_word_end_punctuation(static_cast<char32_t>(c)))
            break;
        end = previous;
    }
    return std::string(text.substr(begin, end - begin));
}

}

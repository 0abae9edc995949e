#include "common/repeat.h"
#include "common/utf8.h"
#include "db/analysis/text.h"
#include "db/search_form.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/ustring.h>

using namespace varno::db;
using varno::decode_utf8_lossy;
using varno::utf8_of;
using varno::testing::repeat;

namespace {

// ICU's own full lower-casing in the root locale, the reference for the fast path.
std::string icu_lower(std::string const& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length16 = 0;
    u_strFromUTF8(nullptr, 0, &length16, text.data(), static_cast<std::int32_t>(text.size()), &status);
    status = U_ZERO_ERROR;
    std::u16string in(static_cast<std::size_t>(length16), u'\0');
    u_strFromUTF8(in.data(), length16, nullptr, text.data(), static_cast<std::int32_t>(text.size()), &status);
    status = U_ZERO_ERROR;
    std::u16string out(in.size() * 3 + 4, u'\0');
    auto n = u_strToLower(out.data(), static_cast<std::int32_t>(out.size()), in.data(), length16, "", &status);
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(static_cast<std::size_t>(n));
    status = U_ZERO_ERROR;
    std::string result(out.size() * 3, '\0');
    std::int32_t length8 = 0;
    u_strToUTF8(result.data(), static_cast<std::int32_t>(result.size()), &length8, out.data(), n, &status);
    result.resize(static_cast<std::size_t>(length8));
    return result;
}

}

TEST(SearchForm, DropsMarksAndLowersFully)
{
    struct Case { std::string text, expected; };
    Case const cases[] = {
        { "كَتَبَ", "كتب" },                                  // harakat
        { "مُدَرِّس", "مدرس" },                                // shadda too
        { "كـــتاب", "كتاب" },                                // tatweel inside a word
        { "أحمد إلى آمن", "أحمد إلى آمن" },                  // precomposed hamza and madda letters stay
        { "ا\u0654\u0655\u065F\u0670", "ا" },                  // combining hamza, wavy hamza, superscript alef
        { "ة ى", "ة ى" },                                      // ta marbuta, alef maqsura not folded
        { "HeLLo WORLD", "hello world" },
        { "ΟΔΟΣ ΟΔΟΣ.", "οδος οδος." },                        // final sigma at word ends
        { "ΣΑ Σ ΑΣΑ", "σα σ ασα" },                            // not final: start, alone, inside
        { "Α\u0640Σ", "ας" },                                  // tatweel is case-ignorable: still final
        { "\u0130stanbul", "i\u0307stanbul" },                 // one letter becomes two
        { "ÀÉÎ ĞÜŞ ДОМ", "àéî ğüş дом" },
        { "  a\tB\u00A0\u3000 ", "  a\tb\u00A0\u3000 " },      // white space kept as it is
        { "\xFF" "A", "\xEF\xBF\xBD" "a" },                    // invalid byte reads as U+FFFD
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(search_form(c.text), c.expected);
    }
}

TEST(SearchForm, LowerCaseAgreesWithIcuForEveryCodePoint)
{
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::string const text = utf8_of(c);
        ASSERT_EQ(lower_case(text), icu_lower(text)) << "U+" << std::hex << static_cast<std::uint32_t>(c);
    }
}

TEST(SearchForm, AgreesWithIcuOnMixedText)
{
    using Pool = std::vector<std::string>;
    Pool const pools[] = {
        // Sigma contexts across scripts, marks, punctuation and invalid bytes.
        { "Σ", "σ", "ς", "Α", "a", "Z", " ", ".", "'", "\u0301", "\u00AD", "\u0640", "\u064E", "\u0651", "\u0654",
            "\u0670", "ب", "\u060C", "\u0660", "1", "İ", "\u1F88", "ß", "Ω", "\u2126", "\n", "-", "\u200D", "Ǆ",
            "\u2014", "\xD9", "\x80" },
        // Mostly Arabic and ASCII, so that whole 16-byte runs take the fast path, with every
        // mark at a block edge sooner or later and a rare intruder.
        { "ب", "ي", "ل", "ا", "\u064B", "\u064E", "\u0650", "\u0651", "\u0652", "\u0653", "\u0655", "\u065F",
            "\u0640", "\u0670", "\u0656", "\u065E", "\u0671", "\u06FF", "\u0600", "\u060C", " ", "A", "Z", "q",
            "@", "[", "\x7F", "ΣΑ", "\u2014", "\xD9" },
    };
    std::mt19937 random(12345);
    for (auto const& pool : pools) {
        for (int round = 0; round < 20000; ++round) {
            std::string text;
            // Short texts for the sigma contexts, long ones for the 16-byte runs.
            int const length = static_cast<int>(round % 2 ? random() % 8 : random() % 80);
            for (int i = 0; i < length; ++i)
                text += pool[random() % pool.size()];
            // Invalid bytes read as U+FFFD, then marks dropped, then lower-casing: the definition.
            std::string const readable = decode_utf8_lossy({ reinterpret_cast<std::uint8_t const*>(text.data()), text.size() });
            ASSERT_EQ(search_form(text), icu_lower(varno::db::strip_arabic_diacritics(readable))) << text;
            ASSERT_EQ(lower_case(text), icu_lower(readable)) << text;
        }
    }
}

TEST(SearchForm, CountsNonOverlappingOccurrences)
{
    struct Case { std::string text, needle; std::int64_t expected; };
    Case const cases[] = {
        { "aaaa", "aa", 2 }, { "aaa", "aa", 1 }, { "بببب", "بب", 2 }, { "abcabc", "c", 2 },
        { "abc", "", 0 }, { "", "a", 0 }, { "abc", "abcd", 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.needle);
        EXPECT_EQ(count_occurrences(c.text, c.needle), c.expected);
    }
}

TEST(SearchForm, SnippetWindowInCharacters)
{
    // 300 characters; the needle "wxyz" placed at a chosen character.
    auto text_with_needle_at = [](int at, std::string const& filler) {
        return repeat(filler, at) + "wxyz" + repeat(filler, 296 - at);
    };
    for (std::string filler : { "a", "ب", "€", "😀" }) {
        SCOPED_TRACE(filler);
        // Near the start: characters 0 to 58, no marker.
        EXPECT_EQ(make_form_snippet(text_with_needle_at(5, filler), "wxyz"), repeat(filler, 5) + "wxyz" + repeat(filler, 50));
        // Further in: characters 70 to 149, then "...".
        EXPECT_EQ(make_form_snippet(text_with_needle_at(100, filler), "wxyz"),
            repeat(filler, 30) + "wxyz" + repeat(filler, 46) + "...");
        // At the very end: the window ends with the text.
        EXPECT_EQ(make_form_snippet(text_with_needle_at(296, filler), "wxyz"), repeat(filler, 30) + "wxyz");
        // No occurrence: the first 80 characters, nothing appended.
        EXPECT_EQ(make_form_snippet(repeat(filler, 300), "wxyz"), repeat(filler, 80));
        EXPECT_EQ(make_form_snippet(repeat(filler, 20), "wxyz"), repeat(filler, 20));
        // An empty needle matches at the start: the first 50 characters.
        EXPECT_EQ(make_form_snippet(repeat(filler, 300), ""), repeat(filler, 50));
    }
    // A window of exactly 80 characters that reaches the end gets no marker.
    EXPECT_EQ(make_form_snippet(repeat("a", 30) + "wxyz" + repeat("a", 46), "wxyz"), repeat("a", 30) + "wxyz" + repeat("a", 46));
}

TEST(SearchForm, SnippetFindsInLowerCasedTextAndCutsThePassedText)
{
    EXPECT_EQ(make_search_snippet("The STORM came", "storm"), "The STORM came");
    // U+0130 lowers to two characters; the cut still lands on the same characters.
    std::string const text = repeat("\u0130", 40) + "KEY" + repeat("x", 10);
    EXPECT_EQ(make_search_snippet(text, "key"), repeat("\u0130", 30) + "KEY" + repeat("x", 10));
}

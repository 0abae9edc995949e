/*
 * Checks four text operations: normalizing, stripping Arabic marks, splitting into words and
 * trimming punctuation from a word. One table drives them all through apply(), which reduces each
 * result to a single string. A second test passes malformed UTF-8 through the same operations and
 * expects the bad bytes to be kept, except where splitting leaves them out of the words.
 */
#include "db/analysis/text.h"

#include <gtest/gtest.h>

#include <string>

using namespace varno::db;

namespace {

// The failure trace prints the numeric value, so the order here decides what it shows: "op 0" is
// Normalize and "op 3" is Trim.
enum class Op { Normalize, Tokenize, Strip, Trim };

// tokenize_words' words are joined with '|' so every case compares one string.
std::string apply(Op op, std::string const& text)
{
    switch (op) {
    case Op::Normalize:
        return normalize_text(text);
    case Op::Strip:
        return strip_arabic_diacritics(text);
    case Op::Trim:
        return trim_word_punctuation(text);
    case Op::Tokenize: {
        std::string joined;
        for (auto const& word : tokenize_words(text))
            joined += (joined.empty() ? "" : "|") + word;
        return joined;
    }
    }
    // Each enumerator returns inside the switch; this covers a value outside the enumeration.
    return {};
}

}

TEST(TextOperations, Table)
{
    struct Case { Op op; char const* input; char const* expected; };
    // Similar operations differ on purpose in some rows. Normalize keeps the shadda that Strip
    // removes, and folds white space that Strip leaves alone. Trim works on the ends only, so
    // "(a)b)" keeps its inner bracket, and it takes an em dash but not an en dash.
    Case const cases[] = {
        { Op::Normalize, "كَتَبَ", "كتب" },
        { Op::Normalize, "مُدَرِّس", "مدرّس" },                   // shadda stays
        { Op::Normalize, "كـــتاب", "كتاب" },                     // tatweel
        { Op::Normalize, "  a\n\tb  ", "a b" },
        { Op::Normalize, "a \u064E b\u00A0\u2003c\u0085", "a b c" }, // removed before folding
        { Op::Normalize, "\u0652\u0653\u0654\u0655", "\u0652\u0653\u0654\u0655" },
        { Op::Normalize, "Word word", "Word word" },              // case kept
        { Op::Strip, "مُدَرِّس", "مدرس" },
        { Op::Strip, "أحمد", "أحمد" },                            // U+0623 is one letter
        { Op::Strip, "إ\u0655", "إ" },
        { Op::Strip, "كـتَاب  \nقلم", "كتاب  \nقلم" },             // white space stays
        { Op::Tokenize, "الكتاب، والقلم", "الكتاب|والقلم" },
        { Op::Tokenize, "don't", "don|t" },
        { Op::Tokenize, "John_Smith wrote", "John_Smith|wrote" },
        { Op::Tokenize, "in 1999.", "in|1999" },
        { Op::Tokenize, "50٪ فقط", "50٪|فقط" },
        { Op::Tokenize, "انتهى۔ ثم", "انتهى۔|ثم" },               // U+06D4 inside the word
        { Op::Tokenize, "!! .. ! .", "" },
        { Op::Tokenize, "", "" },
        { Op::Tokenize, "مُدَرِّس", "مُدَرِّس" },                 // marks kept
        { Op::Tokenize, "é\u0301x\u200Dy", "é\u0301x\u200Dy" },  // combining mark, joiner
        { Op::Tokenize, "٣ apples؟", "٣|apples" },
        { Op::Tokenize, "Word word", "Word|word" },
        { Op::Trim, "«مرحبا!»", "مرحبا" },
        { Op::Trim, "(a)b)", "a)b" },
        { Op::Trim, "---", "" },
        { Op::Trim, "\u201Cword\u201D", "\u201Cword\u201D" },
        { Op::Trim, "word\u2013", "word\u2013" },
        { Op::Trim, "word\u2014", "word" },
        { Op::Trim, "؟قال،…", "قال" },
        { Op::Trim, " \u00A0'x'; ", "x" },
        { Op::Trim, "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " op " + std::to_string(static_cast<int>(c.op)));
        EXPECT_EQ(apply(c.op, c.input), c.expected);
    }
}

TEST(TextOperations, InvalidUtf8IsCopiedAndNeverCrashes)
{
    // Holds three kinds of damage: 0xFF, which UTF-8 does not use, the lead byte 0xC3 followed by
    // a space, and a three-byte sequence cut off at the end.
    std::string const bad = "ab\xFF\xC3 c\xE2\x80";
    EXPECT_EQ(strip_arabic_diacritics(bad), bad);
    EXPECT_EQ(normalize_text(bad), bad);
    // The bad bytes are not word characters, so they end "ab" and "c" without appearing in either.
    EXPECT_EQ(apply(Op::Tokenize, bad), "ab|c");
    // Only the "!" is trimmed; the invalid byte does not count as punctuation.
    EXPECT_EQ(trim_word_punctuation("\xFF!"), "\xFF");
}

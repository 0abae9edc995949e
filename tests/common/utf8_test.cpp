/*
 * Checks the UTF-8 helpers on cut, malformed and boundary input. The stream tests feed text in
 * pieces and compare what each push gives back; the others check validation and the encoding of
 * single code points.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>
#include <vector>

using namespace varno;

TEST(Utf8Stream, JoinsCharactersSplitAcrossPieces)
{
    struct Case {
        char const* label;
        std::vector<std::string> pieces;
        std::vector<std::string> expected;
    };
    // One expected string for each push. In the first case D8 alone gives "", then B3 completes
    // "س" while D9 is held for the next piece. Broken sequences give U+FFFD (EF BF BD), once for
    // each byte in the overlong and surrogate cases. The literals are split before "b" and "a"
    // because a hex escape would swallow those letters.
    Case const cases[] = {
        // "سلام": every letter is two bytes, cut between lead and continuation byte.
        { "arabic split", { "\xD8", "\xB3\xD9", "\x84\xD8", "\xA7\xD9\x85" }, { "", "س", "ل", "ام" } },
        { "three-byte split", { "\xE2\x80", "\x94 x" }, { "", "— x" } },
        { "four-byte split in three", { "\xF0\x9F", "\x98", "\x80" }, { "", "", "😀" } },
        { "stray continuation", { "a\x80" "b" }, { "a\xEF\xBF\xBD" "b" } },
        { "lead then ascii", { "\xD8", "a" }, { "", "\xEF\xBF\xBD" "a" } },
        { "overlong lead", { "\xC0\xAF" }, { "\xEF\xBF\xBD\xEF\xBF\xBD" } },
        { "surrogate", { "\xED\xA0\x80" }, { "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // A new stream for each case, so bytes held by one cannot leak into the next.
        Utf8Stream stream;
        std::vector<std::string> out;
        for (auto const& piece : c.pieces)
            out.push_back(stream.push(piece));
        EXPECT_EQ(out, c.expected);
    }
}

TEST(Utf8Stream, UnfinishedCharacterStaysPending)
{
    Utf8Stream stream;
    EXPECT_EQ(stream.push("x\xD9"), "x");
    // The lead byte is held back, neither lost nor replaced.
    EXPECT_EQ(stream.pending(), "\xD9");
}

TEST(Utf8, Validity)
{
    EXPECT_TRUE(is_valid_utf8("سلام abc"));
    EXPECT_FALSE(is_valid_utf8("\xFF"));
    // A lone lead byte is invalid here, although the stream would wait for the rest.
    EXPECT_FALSE(is_valid_utf8("\xD8"));
}

// Each length's first and last code point, and what has no UTF-8 form: nothing is appended.
TEST(Utf8, AppendsEachCodePointAtItsLengthBoundaries)
{
    struct Case {
        char32_t code_point;
        std::string expected;
    };
    // The zero byte needs the counted constructor, as a "\0" literal would convert to an empty
    // string.
    Case const cases[] = {
        { 0x00, std::string(1, '\0') }, { 0x7F, "\x7F" },
        { 0x80, "\xC2\x80" }, { 0x7FF, "\xDF\xBF" },
        { 0x800, "\xE0\xA0\x80" }, { 0xD7FF, "\xED\x9F\xBF" }, { 0xE000, "\xEE\x80\x80" }, { 0xFFFF, "\xEF\xBF\xBF" },
        { 0x10000, "\xF0\x90\x80\x80" }, { 0x10FFFF, "\xF4\x8F\xBF\xBF" },
        { 0xD800, "" }, { 0xDFFF, "" }, { 0x110000, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.code_point));
        // Starting from "x" shows that the text already there is kept, also when a surrogate or a
        // value past 0x10FFFF appends nothing.
        std::string out = "x";
        append_utf8(out, c.code_point);
        EXPECT_EQ(out, "x" + c.expected);
        EXPECT_EQ(utf8_of(c.code_point), c.expected);
        EXPECT_TRUE(is_valid_utf8(out));
    }
}

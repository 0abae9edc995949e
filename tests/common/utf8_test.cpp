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
    EXPECT_EQ(stream.pending(), "\xD9");
}

TEST(Utf8, Validity)
{
    EXPECT_TRUE(is_valid_utf8("سلام abc"));
    EXPECT_FALSE(is_valid_utf8("\xFF"));
    EXPECT_FALSE(is_valid_utf8("\xD8"));
}

#include "common/white_space.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string_view>
#include <vector>

using namespace varno;

// The fast paths (ASCII, and the range skipped without asking ICU) must not differ from the
// property anywhere.
TEST(WhiteSpace, AgreesWithIcuForEveryCodePoint)
{
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        bool const expected = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
        ASSERT_EQ(is_white_space(c), expected) << std::hex << static_cast<std::uint32_t>(c);
    }
}

TEST(WhiteSpace, SplitDropsEmptyPieces)
{
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(split_white_space("\u3000 a\u2028bb \t c "), (Pieces { "a", "bb", "c" }));
    EXPECT_EQ(split_white_space(" \n "), Pieces {});
    EXPECT_EQ(split_white_space(""), Pieces {});
    // An invalid byte is not white space: it stays inside its piece.
    EXPECT_EQ(split_white_space("a\xFF b"), (Pieces { "a\xFF", "b" }));
}

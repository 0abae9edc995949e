#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/open_text_file.h"
#include "io_test_support.h"

using namespace varno::io;
using namespace varno::io::test;

namespace {

// Answers the open dialog with `answer` (a path or "cancel") for the test's lifetime.
class OpenAnswerScope {
public:
    explicit OpenAnswerScope(std::string const& answer) { ::setenv("VARNO_TEST_OPEN_PATH", answer.c_str(), 1); }
    ~OpenAnswerScope() { ::unsetenv("VARNO_TEST_OPEN_PATH"); }
};

}

TEST(OpenTextFile, ReadsTheChosenBytesUnchanged)
{
    TempFolder folder;
    auto path = folder.path() / "Novel.TXT";
    // A byte-order mark, UTF-16 and a lone Windows-1256 byte: nothing is decoded here.
    std::string const bytes = std::string("\xFF\xFE#\0#\0", 6) + "\xC7\r\n";
    write_bytes(path, bytes);
    OpenAnswerScope answer(path.string());
    auto chosen = open_text_file();
    ASSERT_TRUE(chosen) << chosen.error().what;
    ASSERT_TRUE(chosen->has_value());
    EXPECT_EQ((*chosen)->name, "Novel.TXT");
    EXPECT_EQ((*chosen)->bytes, bytes);
}

TEST(OpenTextFile, DismissedMissingAndFolder)
{
    TempFolder folder;
    {
        OpenAnswerScope answer("cancel");
        auto chosen = open_text_file();
        ASSERT_TRUE(chosen);
        EXPECT_FALSE(chosen->has_value());
    }
    for (auto const& path : { folder.path() / "missing.txt", folder.path() }) {
        SCOPED_TRACE(path.string());
        OpenAnswerScope answer(path.string());
        auto chosen = open_text_file();
        ASSERT_FALSE(chosen);
        EXPECT_FALSE(chosen.error().what.empty());
    }
}

TEST(OpenTextFile, Base64)
{
    struct Case { std::string_view bytes, expected; };
    Case const cases[] = { { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foob", "Zm9vYg==" },
        { std::string_view("\xFF\xFE\x00", 3), "//4A" }, { "\xD8\xB9", "2Lk=" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(encode_base64(c.bytes), c.expected);
    }
}

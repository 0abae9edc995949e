#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <sys/stat.h>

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

TEST(OpenTextFile, Dismissed)
{
    OpenAnswerScope answer("cancel");
    auto chosen = open_text_file();
    ASSERT_TRUE(chosen);
    EXPECT_FALSE(chosen->has_value());
}

// Each refusal carries its own code, so that the page can say which it was; a path that cannot be
// read at all carries the system's text.
TEST(OpenTextFile, RefusesWhatIsNotAReadableTextFile)
{
    TempFolder folder;
    auto const folder_txt = folder.path() / "chapters.txt";
    std::filesystem::create_directory(folder_txt);
    auto const pipe = folder.path() / "pipe.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Sparse: nothing is written, yet the size is one byte over the limit.
    auto const large = folder.path() / "large.txt";
    write_bytes(large, "");
    std::filesystem::resize_file(large, max_text_file_bytes + 1);

    struct Case { std::filesystem::path path; std::string_view expected; };
    Case const cases[] = { { folder_txt, texts::is_directory }, { folder.path(), texts::is_directory },
        { pipe, texts::not_regular_file }, { "/dev/null", texts::not_regular_file }, { large, texts::too_large } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path.string());
        OpenAnswerScope answer(c.path.string());
        auto chosen = open_text_file();
        ASSERT_FALSE(chosen);
        EXPECT_EQ(chosen.error().what, c.expected);
    }

    OpenAnswerScope answer((folder.path() / "missing.txt").string());
    auto missing = open_text_file();
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().what.empty());
    for (std::string_view code : { texts::is_directory, texts::not_regular_file, texts::too_large })
        EXPECT_NE(missing.error().what, code);
}

TEST(OpenTextFile, ReadsAFileOfTheLargestSize)
{
    TempFolder folder;
    auto const path = folder.path() / "largest.txt";
    write_bytes(path, "");
    std::filesystem::resize_file(path, max_text_file_bytes);
    OpenAnswerScope answer(path.string());
    auto chosen = open_text_file();
    ASSERT_TRUE(chosen) << chosen.error().what;
    ASSERT_TRUE(chosen->has_value());
    EXPECT_EQ((*chosen)->bytes.size(), max_text_file_bytes);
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

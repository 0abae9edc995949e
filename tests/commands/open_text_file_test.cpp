/*
 * Covers the path from a picked file to decoded text, and the store that remembers picked files by
 * slot. The open dialog is answered through an environment variable; the command then checks the
 * kind and size of the file, reads it and decodes it. Its result has three layers: an error, an
 * empty choice when dismissed, or a named file whose text may itself be absent. Decoding is also
 * tested alone on byte strings, and the store with files made up in memory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "commands/open_text_file.h"
#include "common/files.h"

using namespace varno::commands;
using namespace varno::testing;

namespace {

// Answers the open dialog with `answer` (a path or "cancel") for the test's lifetime.
class OpenAnswerScope {
public:
    explicit OpenAnswerScope(std::string const& answer) { ::setenv("VARNO_TEST_OPEN_PATH", answer.c_str(), 1); }
    ~OpenAnswerScope() { ::unsetenv("VARNO_TEST_OPEN_PATH"); }
};

}

TEST(OpenTextFile, ReadsTheChosenFileAsText)
{
    TempFolder folder;
    auto path = folder.path() / "Novel.TXT";
    // The length is given because the bytes contain NULs, at which a C string would end.
    write_bytes(path, std::string("\xFF\xFE#\0#\0", 6));   // "##" in UTF-16 with its mark
    OpenAnswerScope answer(path.string());
    auto chosen = open_text_file();
    ASSERT_TRUE(chosen) << chosen.error().what;
    ASSERT_TRUE(chosen->has_value());
    EXPECT_EQ((*chosen)->name, "Novel.TXT");
    ASSERT_TRUE((*chosen)->text);
    EXPECT_EQ((*chosen)->text->text, "##");
    EXPECT_EQ((*chosen)->text->encoding, TextEncoding::Utf16Le);

    // A NUL rules the content out as text, yet the choice still succeeds, so the caller can name
    // the file it could not read.
    write_bytes(path, std::string("a\0b", 3));   // not text: chosen all the same, without text
    chosen = open_text_file();
    ASSERT_TRUE(chosen && chosen->has_value());
    EXPECT_FALSE((*chosen)->text);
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
    // resize_file needs an existing file, so an empty one is created first.
    write_bytes(large, "");
    std::filesystem::resize_file(large, max_text_file_bytes + 1);

    struct Case { std::filesystem::path path; std::string_view expected; };
    // The .txt ending must not help a folder or a pipe, and the kind has to be checked before
    // reading, since opening a pipe for reading would wait for a writer.
    Case const cases[] = { { folder_txt, texts::is_directory }, { folder.path(), texts::is_directory },
        { pipe, texts::not_regular_file }, { "/dev/null", texts::not_regular_file }, { large, texts::too_large } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path.string());
        // Lives for one pass of the loop, so the variable is unset again before the next case sets
        // it.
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

// The other side of the limit: exactly max_text_file_bytes is accepted, while one byte more is
// refused in the test above. Real content is written, so the size check shows that the whole file
// was read.
TEST(OpenTextFile, ReadsAFileOfTheLargestSize)
{
    TempFolder folder;
    auto const path = folder.path() / "largest.txt";
    write_bytes(path, std::string(max_text_file_bytes, 'a'));
    OpenAnswerScope answer(path.string());
    auto chosen = open_text_file();
    ASSERT_TRUE(chosen) << chosen.error().what;
    ASSERT_TRUE(chosen->has_value());
    ASSERT_TRUE((*chosen)->text);
    EXPECT_EQ((*chosen)->text->text.size(), max_text_file_bytes);
}

TEST(TextDecoding, ReadsEachEncodingAndRefusesWhatIsNotText)
{
    std::string const text = "###NOVEL\nسلام";   // سلام is D3 E1 C7 E3 in Windows-1256
    // The first part is 9 characters of 2 bytes, hence 18. The Arabic letters follow low byte
    // first, so U+0633 is 33 06; they contain no NUL and need no length.
    std::string const utf16le = std::string("#\0#\0#\0N\0O\0V\0E\0L\0\n\0", 18) + "\x33\x06\x44\x06\x27\x06\x45\x06";
    std::string utf16be;
    // Swaps the two bytes of each pair, which turns the little-endian text into the same text in
    // big-endian order.
    for (std::size_t i = 0; i < utf16le.size(); i += 2)
        utf16be += std::string { utf16le[i + 1], utf16le[i] };
    struct Case {
        char const* name;
        std::string bytes;
        std::optional<TextEncoding> encoding;   // none: refused
        std::string expected;
    };
    // A mark fixes the encoding: broken UTF-8 after one is refused, not retried. Without a mark,
    // bytes that are not valid UTF-8 are read as Windows-1256, as with D3, a lead byte followed by
    // E1, which cannot continue it. The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    // Some literals are split because a following A or b would be taken as another hex digit of
    // the escape.
    Case const cases[] = {
        { "UTF-8", text, TextEncoding::Utf8, text },
        { "UTF-8 with its byte-order mark dropped", "\xEF\xBB\xBF" + text, TextEncoding::Utf8, text },
        { "UTF-16 little-endian with its mark", "\xFF\xFE" + utf16le, TextEncoding::Utf16Le, text },
        { "UTF-16 big-endian with its mark", "\xFE\xFF" + utf16be, TextEncoding::Utf16Be, text },
        { "a surrogate pair in UTF-16", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), TextEncoding::Utf16Le, "\xF0\x9F\x98\x80" },
        { "Windows-1256 without a mark", "###NOVEL\n\xD3\xE1\xC7\xE3", TextEncoding::Windows1256, text },
        { "Windows-1256 punctuation and marks", "\x80\x90\xA1\xFE", TextEncoding::Windows1256, "€گ،\u200F" },
        { "an empty file", "", TextEncoding::Utf8, "" },
        { "broken UTF-8 after a UTF-8 mark", "\xEF\xBB\xBF" "A\xC3", std::nullopt, "" },
        { "a lone surrogate in UTF-16", std::string("\xFF\xFE\x00\xD8\x41\x00", 6), std::nullopt, "" },
        { "a lone trailing surrogate in UTF-16", std::string("\xFF\xFE\x00\xDC", 4), std::nullopt, "" },
        { "an odd byte at the end of UTF-16", std::string("\xFF\xFE\x41\x00\x41", 5), std::nullopt, "" },
        { "UTF-16 without its mark (NUL characters)", std::string("#\0#\0", 4), std::nullopt, "" },
        { "a replacement character already in the text", "a\xEF\xBF\xBD" "b", std::nullopt, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_text_file(c.bytes);
        ASSERT_EQ(decoded.has_value(), c.encoding.has_value());
        if (!decoded)
            continue;
        EXPECT_EQ(decoded->encoding, *c.encoding);
        EXPECT_EQ(decoded->text, c.expected);
    }
}

TEST(ChosenTextFiles, EachSlotHoldsItsLatestChoiceAndTheOldestSlotGoes)
{
    ChosenTextFiles files;
    auto file = [](std::string name) { return ChosenTextFile { .name = std::move(name), .text = std::nullopt }; };
    files.keep("novel", file("a.txt"));
    files.keep("data", file("b.txt"));
    auto held = files.find("novel");
    // Besides replacing the file, this makes "novel" the more recently chosen slot, leaving "data"
    // as the oldest.
    files.keep("novel", file("c.txt"));
    EXPECT_EQ(held->name, "a.txt");   // an import that took it goes on with it
    EXPECT_EQ(files.find("novel")->name, "c.txt");
    EXPECT_EQ(files.find("data")->name, "b.txt");
    EXPECT_EQ(files.find("other"), nullptr);

    // With the two slots above this makes max_slots + 1, so exactly one has to go. "data" goes
    // although it was looked up after "novel", so a lookup does not renew a slot's age.
    for (std::size_t i = 0; i < ChosenTextFiles::max_slots - 1; ++i)
        files.keep("slot" + std::to_string(i), file("x.txt"));
    EXPECT_EQ(files.find("data"), nullptr);   // chosen longest ago
    EXPECT_NE(files.find("novel"), nullptr);
}

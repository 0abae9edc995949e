/*
 * Drives the four save functions through the same three outcomes: file written, cancelled, and
 * failed write. A SaveAnswerScope fixes the path or the cancellation that the save step gets, so
 * nobody has to choose a file. A second test passes its own clock to the FB2 export and looks for
 * the date in the file.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/export_commands.h"
#include "commands/fb2_writer.h"
#include "common/files.h"

using namespace varno;
using namespace varno::commands;
using namespace varno::testing;

namespace {

constexpr char const* blocks = R"([{"t":"h1","v":"Title"},{"t":"p","v":"a\nb"}])";

using Save = std::function<Result<CommandResponse>(std::string const&, std::string const&)>;

struct Command {
    char const* name;
    char const* extension;
    Save save;
};

// Fixes the language arguments so that functions with different parameters share one signature and
// one loop can run them.
std::vector<Command> save_commands()
{
    return {
        { "txt", "txt", [](auto const& content, auto const& filename) { return save_txt_file(content, filename); } },
        { "docx", "docx", [](auto const& content, auto const& filename) { return save_docx_file(content, filename, "ar"); } },
        { "epub", "epub", [](auto const& content, auto const& filename) { return save_epub_file(content, filename, "en"); } },
        { "fb2", "fb2", [](auto const& content, auto const& filename) { return save_fb2_file(content, filename, "ar"); } },
    };
}

}

TEST(SaveCommands, WrittenCancelledAndFailed)
{
    TempFolder folder;
    for (auto const& command : save_commands()) {
        SCOPED_TRACE(command.name);
        auto path = folder.path() / (std::string("book.") + command.extension);
        {
            // The answer holds for the enclosing braces only, so the three outcomes don't overlap.
            SaveAnswerScope answer(path.string());
            auto response = command.save(blocks, path.filename().string());
            ASSERT_TRUE(response) << response.error().what;
            EXPECT_TRUE(response->success);
            EXPECT_EQ(response->data, path.string());
            EXPECT_FALSE(response->error);
            auto bytes = read_bytes(path);
            // The text export writes the content as it came, here the JSON itself. DOCX and EPUB
            // files are ZIP archives, which begin with "PK" and the bytes 3 and 4.
            if (std::string_view(command.extension) == "txt")
                EXPECT_EQ(bytes, blocks);
            else if (std::string_view(command.extension) == "fb2")
                EXPECT_TRUE(bytes.starts_with("<?xml") && bytes.find("<book-title>Title</book-title>") != std::string::npos);
            else
                EXPECT_TRUE(bytes.starts_with("PK\x03\x04"));
        }
        {
            SaveAnswerScope answer("cancel");
            // Cancelling is a normal response, not an error: the result holds a value, with
            // success false and no error text.
            auto response = command.save(blocks, "x");
            ASSERT_TRUE(response);
            EXPECT_FALSE(response->success);
            EXPECT_EQ(response->data, "cancelled");
            EXPECT_FALSE(response->error);
        }
        {
            // The folder "missing" doesn't exist, so the file can't be created. Unlike a
            // cancellation, this comes back as a failed result with the system's message.
            SaveAnswerScope answer((folder.path() / "missing" / "book").string());
            auto response = command.save(blocks, "x");
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error().what, "No such file or directory");
        }
    }
}

TEST(SaveCommands, Fb2CarriesTheInjectedClocksLocalDate)
{
    TempFolder folder;
    auto path = folder.path() / "book.fb2";
    SaveAnswerScope answer(path.string());
    std::time_t const when = 1767355200; // 2026-01-02 12:00:00 UTC
    auto response = save_fb2_file(blocks, "book.fb2", "en", [&] { return when; });
    ASSERT_TRUE(response);
    // The expected date goes through local_date() as well, so the test holds in any time zone;
    // from UTC+12 eastwards this moment already falls on 3 January.
    EXPECT_NE(read_bytes(path).find("<date value=\"" + local_date(when) + "\">"), std::string::npos);
}

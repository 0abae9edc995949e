/*
 * Tests saving text through a dialog and the file-replacing write, which is also called directly
 * where no dialog is needed. A saved path, a cancelled dialog and a failure are three distinct
 * results. After most writes and failures the tests list the whole folder, so a leftover temporary
 * file would show up as an extra name. Failures are provoked with real file-system conditions and
 * a process limit that is lifted again before the checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

#include "commands/save_file.h"
#include "common/files.h"

using namespace varno::commands;
using namespace varno::testing;

namespace {

// Sorted because directory iteration has no fixed order, which would make comparisons with a list
// unreliable.
std::vector<std::string> folder_entries(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

SaveFilter const text_filter { "Text", "txt" };

}

TEST(SaveFile, WritesBytesExactlyAndReplaces)
{
    TempFolder folder;
    auto path = folder.path() / "novel.txt";
    // Longer than the new content, so writing over it without truncating would leave a visible
    // tail.
    write_bytes(path, "an older and longer text that must go");
    SaveAnswerScope answer(path.string());
    std::string const content = "\xD8\xA3\xD9\x84\xD9\x81\r\nline two\n\r\nend";
    auto saved = save_with_dialog("novel.txt", text_filter, content);
    ASSERT_TRUE(saved) << saved.error().what;
    EXPECT_EQ(*saved, std::optional<std::string>(path.string()));
    EXPECT_EQ(read_bytes(path), content); // no byte-order mark, line ends unchanged
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string> { "novel.txt" });
}

TEST(SaveFile, LongestFileNameIsWritable)
{
    TempFolder folder;
    // 251 + 4 makes 255 bytes, the usual Linux limit for one name. A temporary file named by
    // adding to the full name would be too long.
    auto path = folder.path() / (std::string(251, 'n') + ".txt");
    auto written = write_file_replacing(path, "text");
    ASSERT_TRUE(written) << written.error().what;
    EXPECT_EQ(read_bytes(path), "text");
}

TEST(SaveFile, CancelledDialogWritesNothing)
{
    TempFolder folder;
    SaveAnswerScope answer("cancel");
    auto saved = save_with_dialog("novel.txt", text_filter, "text");
    ASSERT_TRUE(saved);
    // The outer result is a success; the optional inside it is empty because no path was chosen.
    EXPECT_FALSE(*saved);
    EXPECT_TRUE(folder_entries(folder.path()).empty());
}

TEST(SaveFile, FailedWritesLeaveNoFileAndReportTheError)
{
    TempFolder folder;
    std::filesystem::create_directory(folder.path() / "taken.txt");
    struct Case { std::filesystem::path path; char const* error; };
    Case const cases[] = {
        { folder.path() / "missing" / "novel.txt", "No such file or directory" },
        { folder.path() / "taken.txt", "Is a directory" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        SaveAnswerScope answer(c.path.string());
        auto saved = save_with_dialog("novel.txt", text_filter, "text");
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().what, c.error);
        // Neither the missing folder nor a partial file may have been created, and the folder in
        // the way must still be there.
        EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string> { "taken.txt" });
    }
}

TEST(SaveFile, DiskFullKeepsTheOldFileAndLeavesNoTemporary)
{
    TempFolder folder;
    auto path = folder.path() / "novel.txt";
    write_bytes(path, "old");
    // A file-size limit makes the write fail part-way, as a full disk would.
    rlimit old_limit {};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Once ignored, the
    // write returns an error that the code can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Lowers just the soft limit; the hard one stays, so the old value can be restored. The 100000
    // bytes written below pass 4096 and fail part-way.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto written = write_file_replacing(path, std::string(100000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().what, "File too large");
    EXPECT_EQ(read_bytes(path), "old");
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string> { "novel.txt" });
}

TEST(SaveFile, DialogFailureIsReported)
{
    ::unsetenv("VARNO_TEST_SAVE_PATH");
    // With no answer in the environment the call must end in an error with a message; a success
    // holding no path would look like a cancelled dialog.
    auto saved = save_with_dialog("novel.txt", text_filter, "text");
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().what.empty());
}

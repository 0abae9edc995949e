/*
 * Sends the import, export and save commands through the command table with JSON arguments and
 * compares the reply texts. The fixture puts the novels database into the command state, and call
 * runs one command against it and hands back its reply. In the save tests the environment variable
 * VARNO_TEST_SAVE_PATH answers for the file dialog, with a path or the word cancel.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/db_fixture.h"
#include "dispatch/inbox.h"
#include "io_test_support.h"

using namespace varno;
using namespace varno::io::test;

class IoCommands : public varno::testing::DbTest {
protected:
    void SetUp() override
    {
        // The base has to run first: novels is used on the next line.
        varno::testing::DbTest::SetUp();
        m_state.manage(std::make_shared<db::NovelsDb>(novels()));
    }
    // The variable belongs to the process and would reach later tests. TearDown also runs when an
    // ASSERT ends a test early.
    void TearDown() override { ::unsetenv("VARNO_TEST_SAVE_PATH"); }

    CommandReply call(std::string const& name, std::string const& args)
    {
        return varno::testing::call_command(command_table(), m_state, name, args);
    }

    CommandState m_state;
};

TEST_F(IoCommands, ImportAndExportRows)
{
    auto imported = call("import_novel", R"({"content":"###NOVEL\nN\n###CHAPTER\n\n###PARAG\np","novelType":"import","language":null})");
    ASSERT_TRUE(imported.resolved) << imported.text;
    auto const novel_id = nlohmann::json::parse(imported.text)["data"]["novel_id"].get<std::int64_t>();
    EXPECT_EQ(imported.text, R"({"success":true,"data":{"chapter_count":1,"novel_id":)" + std::to_string(novel_id)
            + R"(,"novel_title":"N","paragraph_count":1,"skipped":0},"error":null})");

    auto data = call("import_novel_data", R"({"novelId":)" + std::to_string(novel_id)
            + R"(,"lang":"ar","content":"###SECTION\nS\n###TITLE\nT\n###CONTENT\nC"})");
    EXPECT_EQ(data.text, R"({"success":true,"data":{"imported":1,"skipped":0},"error":null})");

    auto tree = call("get_export_data", R"({"novelId":)" + std::to_string(novel_id) + R"(,"lang":"ar"})");
    ASSERT_TRUE(tree.resolved);
    // The chapter was imported with an empty title, so the export makes one from its number and
    // the language.
    EXPECT_EQ(nlohmann::json::parse(tree.text)["data"]["chapters"][0]["title"], "الفصل 1");

    // An unknown novel is a resolved reply whose envelope reports the failure; only undecodable
    // arguments, as in the last call here, reject.
    auto missing = call("get_export_data", R"({"novelId":424242,"lang":"ar"})");
    EXPECT_EQ(missing.text, R"({"success":false,"data":null,"error":"novel_not_found"})");

    EXPECT_FALSE(call("import_novel", R"({"content":"###NOVEL\nN"})").resolved); // novelType missing
}

TEST_F(IoCommands, SaveRowsDecodeTheirOwnArguments)
{
    TempFolder folder;
    auto path = folder.path() / "novel.txt";
    ::setenv("VARNO_TEST_SAVE_PATH", path.string().c_str(), 1);

    // The path is already set, so a save that asked for it before decoding its arguments would
    // have left a file.
    auto rejected = call("save_txt_file", R"({"content":"text"})");
    EXPECT_FALSE(rejected.resolved);
    EXPECT_NE(rejected.text.find("filename"), std::string::npos) << rejected.text;
    EXPECT_FALSE(std::filesystem::exists(path)); // no dialog, nothing written

    auto written = call("save_txt_file", R"({"content":"a\r\nb","filename":"novel.txt"})");
    ASSERT_TRUE(written.resolved) << written.text;
    EXPECT_EQ(written.text, R"({"success":true,"data":")" + path.string() + R"(","error":null})");
    EXPECT_EQ(read_bytes(path), "a\r\nb");

    ::setenv("VARNO_TEST_SAVE_PATH", "cancel", 1);
    // Cancelling is neither success nor error: the word travels in data and error stays null.
    for (auto const* name : { "save_txt_file", "save_docx_file", "save_epub_file", "save_fb2_file" }) {
        SCOPED_TRACE(name);
        auto cancelled = call(name, R"({"content":"[]","filename":"x","lang":"ar"})");
        EXPECT_EQ(cancelled.text, R"({"success":false,"data":"cancelled","error":null})");
    }

    ::setenv("VARNO_TEST_SAVE_PATH", (folder.path() / "missing" / "x.fb2").string().c_str(), 1);
    // The parent folder does not exist, so the write fails, and the call is rejected with the
    // system's own text instead of an envelope.
    auto failed = call("save_fb2_file", R"({"content":"[]","filename":"x.fb2","lang":"ar"})");
    EXPECT_FALSE(failed.resolved);
    EXPECT_EQ(failed.text, "No such file or directory");
}

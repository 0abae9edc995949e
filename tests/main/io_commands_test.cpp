/*
 * Runs the import, export and save commands through the command table, with arguments as JSON
 * text, and compares the replies mostly as whole strings, so their shape counts as well as their
 * values. Environment variables take the place of the file dialogs: a path is the user's choice,
 * "cancel" a dismissed dialog. open_text_file stores a choice under a slot in the CommandState,
 * and the import commands that follow read it from there, so those calls depend on their order.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/db_fixture.h"
#include "main/inbox.h"
#include "common/files.h"

using namespace varno;
using namespace varno::testing;

// Each test gets a new m_state, so a slot chosen in one test is not there in the next.
class IoCommands : public varno::testing::DbTest {
protected:
    void SetUp() override
    {
        varno::testing::DbTest::SetUp();
        m_state.manage(std::make_shared<db::NovelsDb>(novels()));
    }
    // Runs even when an ASSERT leaves the test body early, so a save path set by one test does not
    // reach later ones in the process.
    void TearDown() override { ::unsetenv("VARNO_TEST_SAVE_PATH"); }

    CommandReply call(std::string const& name, std::string const& args)
    {
        return varno::testing::call_command(main::command_table(), m_state, name, args);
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
    // The import left the line after ###CHAPTER blank, and the export fills in a title: the Arabic
    // word for chapter and the number 1.
    EXPECT_EQ(nlohmann::json::parse(tree.text)["data"]["chapters"][0]["title"], "الفصل 1");

    auto missing = call("get_export_data", R"({"novelId":424242,"lang":"ar"})");
    EXPECT_EQ(missing.text, R"({"success":false,"data":null,"error":"novel_not_found"})");

    // Arguments that do not decode reject the call itself, while the unknown novel above is
    // reported inside a success/data/error object.
    EXPECT_FALSE(call("import_novel", R"({"content":"###NOVEL\nN"})").resolved); // novelType missing
}

// The import page's file stays here: its slot names it in the import, and a failed import
// leaves it for another try.
TEST_F(IoCommands, ImportsTheFileChosenForASlot)
{
    TempFolder folder;
    auto path = folder.path() / "novel.txt";
    write_bytes(path, "###NOVEL\n\xCD\xE1\xE3\n###CHAPTER\n\n###PARAG\np");   // حلم in Windows-1256
    ::setenv("VARNO_TEST_OPEN_PATH", path.string().c_str(), 1);
    auto chosen = call("open_text_file", R"({"slot":"novel"})");
    // The length counts the text as UTF-8, not the file's bytes: the file has 35, and its three
    // Arabic letters take two bytes each once converted, which makes 38.
    EXPECT_EQ(chosen.text, R"({"encoding":"windows-1256","length":38,"name":"novel.txt"})");

    auto imported = call("import_novel_file", R"({"slot":"novel","novelType":"import"})");
    auto answer = nlohmann::json::parse(imported.text);
    EXPECT_EQ(answer["data"]["novel_title"], "حلم") << imported.text;
    EXPECT_EQ(answer["data"]["paragraph_count"], 1);
    // A successful import keeps the slot too, so the same call works again without a new choice.
    auto again = nlohmann::json::parse(call("import_novel_file", R"({"slot":"novel","novelType":"import"})").text);
    EXPECT_EQ(again["success"], true);

    auto const novel_id = answer["data"]["novel_id"].get<std::int64_t>();
    // The explicit length 4 is needed because the third byte is zero, where a plain literal would
    // end. FF FE announces little-endian UTF-16, and 00 D8 is then half of a surrogate pair with
    // no partner.
    write_bytes(path, std::string("\xFF\xFE\x00\xD8", 4));   // not text
    EXPECT_EQ(call("open_text_file", R"({"slot":"data"})").text, R"({"encoding":null,"length":0,"name":"novel.txt"})");
    // Two ways to have no file give the same error: the slot's file could not be decoded, or the
    // slot was never opened.
    for (auto const& [name, args] : { std::pair { "import_novel_data_file", R"({"novelId":)" + std::to_string(novel_id) + R"(,"lang":"ar","slot":"data"})" },
             std::pair { "import_novel_file", std::string(R"({"slot":"unchosen","novelType":"import"})") } }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(name, args).text, R"({"success":false,"data":null,"error":"no_chosen_file"})");
    }
    ::setenv("VARNO_TEST_OPEN_PATH", "cancel", 1);
    // A cancelled dialog answers a bare null, unlike the object with a null encoding for an
    // undecodable file.
    EXPECT_EQ(call("open_text_file", R"({"slot":"novel"})").text, "null");
    ::unsetenv("VARNO_TEST_OPEN_PATH");
}

TEST_F(IoCommands, SaveRowsDecodeTheirOwnArguments)
{
    TempFolder folder;
    auto path = folder.path() / "novel.txt";
    ::setenv("VARNO_TEST_SAVE_PATH", path.string().c_str(), 1);

    // The save path is already usable here, so only the missing key can keep the file from being
    // written.
    auto rejected = call("save_txt_file", R"({"content":"text"})");
    EXPECT_FALSE(rejected.resolved);
    EXPECT_NE(rejected.text.find("filename"), std::string::npos) << rejected.text;
    EXPECT_FALSE(std::filesystem::exists(path)); // no dialog, nothing written

    auto written = call("save_txt_file", R"({"content":"a\r\nb","filename":"novel.txt"})");
    ASSERT_TRUE(written.resolved) << written.text;
    EXPECT_EQ(written.text, R"({"success":true,"data":")" + path.string() + R"(","error":null})");
    EXPECT_EQ(read_bytes(path), "a\r\nb");

    ::setenv("VARNO_TEST_SAVE_PATH", "cancel", 1);
    for (auto const* name : { "save_txt_file", "save_docx_file", "save_epub_file", "save_fb2_file" }) {
        SCOPED_TRACE(name);
        auto cancelled = call(name, R"({"content":"[]","filename":"x","lang":"ar"})");
        EXPECT_EQ(cancelled.text, R"({"success":false,"data":"cancelled","error":null})");
    }

    ::setenv("VARNO_TEST_SAVE_PATH", (folder.path() / "missing" / "x.fb2").string().c_str(), 1);
    // The parent folder does not exist, so the write fails after the dialog has given a path. That
    // rejects the call with the system's own message, whereas a cancelled dialog still resolves to
    // an object.
    auto failed = call("save_fb2_file", R"({"content":"[]","filename":"x.fb2","lang":"ar"})");
    EXPECT_FALSE(failed.resolved);
    EXPECT_EQ(failed.text, "No such file or directory");
}

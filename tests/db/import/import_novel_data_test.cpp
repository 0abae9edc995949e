/*
 * Checks how import_novel_data turns blocks of SECTION, TITLE and CONTENT into knowledge entries
 * of an existing novel. Each test passes tagged text and compares the imported and skipped counts;
 * two of them then list the stored entries. The cases run from repeated and incomplete text to an
 * unknown novel and the demo files in the source tree.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/db_fixture.h"
#include "db/import/import_novel.h"
#include "db/knowledge.h"
#include "db/novels.h"
#include "common/files.h"

using namespace varno;
using namespace varno::db;
using namespace varno::testing;
using ImportNovelData = varno::testing::DbTest;

namespace {

// Uses CRLF line ends throughout. The first block's content has padded lines with a blank one
// between them, to show that lines are trimmed and blank ones dropped.
constexpr char const* two_blocks =
    "###SECTION\r\nشخصيات\r\n###TITLE\r\nسارة\r\n###CONTENT\r\n  سطر  \r\n\r\n ثانٍ \r\n"
    "###SECTION\r\nPlaces\r\n###TITLE\r\nCity\r\n###CONTENT\r\nx\r\n";

}

TEST_F(ImportNovelData, WritesEveryCompleteBlockEachTime)
{
    auto novel = db::insert_novel(novels(), "N", "user", "ar");
    ASSERT_TRUE(novel);
    // Importing the same text again adds new entries and does not replace the old ones: 2 rounds
    // of 2 blocks leave 4.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        auto response = import_novel_data(novels(), novel->id, "en", two_blocks);
        ASSERT_TRUE(response.success);
        EXPECT_EQ(response.data, (nlohmann::json { { "imported", 2 }, { "skipped", 0 } }));
    }
    auto entries = db::list_knowledge_by_novel(novels(), novel->id);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 4u);
    // The Arabic block is first in the text, yet index 0 is a Places entry and index 2 an Arabic
    // one: the listing does not follow the order of insertion.
    EXPECT_EQ((*entries)[0].section, "Places"); // kept as written
    EXPECT_EQ((*entries)[2].section, "شخصيات");
    EXPECT_EQ((*entries)[2].title, "سارة");
    EXPECT_EQ((*entries)[2].content, "سطر\nثانٍ");
    // The language comes from the import call, not from the novel, which was created as "ar".
    EXPECT_EQ((*entries)[2].lang, "en");
}

TEST_F(ImportNovelData, SkipCountsAndNoValidData)
{
    auto novel = db::insert_novel(novels(), "N", "user", "ar");
    ASSERT_TRUE(novel);
    // The second block ends without CONTENT and counts as one skipped.
    auto response = import_novel_data(novels(), novel->id, "ar",
        "###SECTION\nS\n###TITLE\nT\n###CONTENT\nC\n###SECTION\nS2\n###TITLE\nT2\n");
    ASSERT_TRUE(response.success);
    EXPECT_EQ(response.data, (nlohmann::json { { "imported", 1 }, { "skipped", 1 } }));

    // None of these holds a complete block; in the last one the content is only white space. The
    // answer is then an error without counts.
    for (auto const* content : { "", "no tags", "###SECTION\nS\n###TITLE\nT\n", "###SECTION\nS\n###TITLE\nT\n###CONTENT\n \n" }) {
        SCOPED_TRACE(content);
        auto failed = import_novel_data(novels(), novel->id, "ar", content);
        EXPECT_FALSE(failed.success);
        EXPECT_TRUE(failed.data.is_null());
        EXPECT_EQ(failed.error, std::optional<std::string>("no_valid_data"));
    }
}

TEST_F(ImportNovelData, UnknownNovelCountsEveryEntryAsSkipped)
{
    // The fresh database has no novel 999. The entries are refused one by one, so the call itself
    // succeeds and reports both as skipped.
    auto response = import_novel_data(novels(), 999, "ar", two_blocks);
    ASSERT_TRUE(response.success);
    EXPECT_EQ(response.data, (nlohmann::json { { "imported", 0 }, { "skipped", 2 } }));
}

TEST_F(ImportNovelData, EachDemoKeepsTheSectionNamesItsDataIsWrittenWith)
{
    // A multiset keeps repeated names, so the comparison also checks how many entries each section
    // has.
    std::map<std::string, std::multiset<std::string>> sections;
    for (auto const* lang : { "ar", "en" }) {
        SCOPED_TRACE(lang);
        auto novel = db::insert_novel(novels(), "Demo", "trial", lang);
        ASSERT_TRUE(novel);
        auto text = read_bytes(source_path(std::string("web/public/demo/") + lang + "/data.txt"));
        auto response = import_novel_data(novels(), novel->id, lang, text);
        ASSERT_TRUE(response.success);
        // The section counts expected below add up to this: 6 + 3 + 2 + 2 + 1 + 1 + 1 + 1 = 17.
        EXPECT_EQ(response.data, (nlohmann::json { { "imported", 17 }, { "skipped", 0 } }));
        auto entries = db::list_knowledge_by_novel(novels(), novel->id);
        ASSERT_TRUE(entries);
        for (auto const& entry : *entries)
            sections[lang].insert(entry.section);
    }
    auto repeated = [](std::initializer_list<std::pair<char const*, int>> counts) {
        std::multiset<std::string> names;
        for (auto const& [name, count] : counts)
            for (int i = 0; i < count; ++i)
                names.insert(name);
        return names;
    };
    EXPECT_EQ(sections["ar"], repeated({ { "أحداث", 6 }, { "شخصيات", 3 }, { "أماكن", 2 }, { "عواطف", 2 }, { "اتجاهات", 1 },
        { "صراعات", 1 }, { "علاقات", 1 }, { "قيم", 1 } }));
    EXPECT_EQ(sections["en"], repeated({ { "Events", 6 }, { "Characters", 3 }, { "Places", 2 }, { "Emotions", 2 },
        { "Themes", 1 }, { "Conflicts", 1 }, { "Relationships", 1 }, { "Values", 1 } }));
}

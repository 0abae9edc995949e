/*
 * Runs the analysis commands against a real database file in a temporary directory. Each test
 * starts from the same novel of two chapters and three paragraphs, calls the commands with a novel
 * or chapter id, and compares the CommandResponse they return. The three tests cover stored data,
 * ids that match nothing, and a read that fails.
 */
#include "db/analysis/commands.h"

#include "common/temp_data_home.h"
#include "db/chapters.h"
#include "db/novels.h"
#include "db/paragraphs.h"
#include "db/statement.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace varno;
using namespace varno::db;

namespace {

class AnalysisCommands : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can dereference m_db
    // without checking it.
    void SetUp() override
    {
        auto opened = db::open_novels_db_at(m_home.path() / "novels.db");
        ASSERT_TRUE(opened) << opened.error().what;
        m_db.emplace(std::move(*opened));
        auto novel = db::insert_novel(*m_db, "رواية", "user", "ar");
        ASSERT_TRUE(novel);
        m_novel_id = novel->id;
        // Inserted out of order: results follow the chapter numbers.
        auto second = db::insert_chapter(*m_db, m_novel_id, 2, "");
        auto first = db::insert_chapter(*m_db, m_novel_id, 1, "البداية");
        ASSERT_TRUE(first && second);
        m_first = first->id;
        m_second = second->id;
        ASSERT_TRUE(db::insert_paragraph(*m_db, m_first, 2, "هو قال. هو قال."));
        ASSERT_TRUE(db::insert_paragraph(*m_db, m_first, 1, "أنا كتبتُ. أنا كتبت"));
        ASSERT_TRUE(db::insert_paragraph(*m_db, m_second, 1, "أنا كتبت"));
        // NULL is a different stored value from the empty title given at insertion; reading must
        // cope with it, and the expected title becomes one made from the chapter number.
        ASSERT_TRUE(db::execute(m_db->connection(), "UPDATE chapters SET title = NULL WHERE id = ?1", m_second));
    }

    // Declared before m_db and so destroyed after it: the database closes before its directory
    // goes.
    varno::testing::TempDataHome m_home;
    std::optional<db::NovelsDb> m_db;
    std::int64_t m_novel_id { 0 };
    std::int64_t m_first { 0 };
    std::int64_t m_second { 0 };
};

}

TEST_F(AnalysisCommands, ReadThroughTheDatabase)
{
    auto novel = analyze_novel(*m_db, m_novel_id);
    ASSERT_TRUE(novel.success);
    EXPECT_FALSE(novel.error);
    EXPECT_EQ(novel.data["novel_title"], "رواية");
    EXPECT_EQ(novel.data["chapters"].dump(),
        R"([{"id":)" + std::to_string(m_first) + R"(,"number":1,"paragraph_count":2,"title":"البداية","word_count":8},)"
        R"({"id":)" + std::to_string(m_second) + R"(,"number":2,"paragraph_count":1,"title":"الفصل 2","word_count":2}])");
    // The first phrase occurs twice in chapter 1 and once in chapter 2, hence 3 here and 2 in the
    // chapter's own analysis below. The form with the damma counts as the same phrase.
    EXPECT_EQ(novel.data["repetition"]["2"].dump(),
        R"([{"count":3,"phrase":"أنا كتبت"},{"count":2,"phrase":"هو قال"}])");

    auto chapter = analyze_chapter(*m_db, m_first);
    ASSERT_TRUE(chapter.success);
    EXPECT_EQ(chapter.data["repetition"]["2"].dump(),
        R"([{"count":2,"phrase":"أنا كتبت"},{"count":2,"phrase":"هو قال"}])");

    auto style = get_novel_style(*m_db, m_novel_id);
    ASSERT_TRUE(style.success);
    EXPECT_EQ(style.data[0]["paragraphs"][0]["para_number"], 1);   // paragraph-number order
    EXPECT_EQ(style.data[0]["mutakallim"], 50.0);
    EXPECT_EQ(style.data[1]["title"], "الفصل 2");

    auto pacing = get_novel_pacing(*m_db, m_novel_id);
    ASSERT_TRUE(pacing.success);
    EXPECT_EQ(pacing.data[0]["avg"], 2.1);   // 2.1 (with the damma) and 2.0

    auto chapters = get_chapters_language(*m_db, m_novel_id);
    ASSERT_TRUE(chapters.success);
    EXPECT_EQ(chapters.data.size(), 2u);
    EXPECT_EQ(chapters.data[1]["title"], "الفصل 2");

    auto paragraphs = get_paragraphs_language(*m_db, m_novel_id);
    ASSERT_TRUE(paragraphs.success);
    EXPECT_EQ(paragraphs.data[0]["paragraphs"][1]["word_count"], 4);
}

// An id with no rows is an answer, not an error: success stays true and the data keeps its usual
// shape with empty lists.
TEST_F(AnalysisCommands, UnknownIdsAnswerEmpty)
{
    auto novel = analyze_novel(*m_db, 9999);
    ASSERT_TRUE(novel.success);
    EXPECT_EQ(novel.data["novel_title"], "");
    EXPECT_EQ(novel.data["chapter_count"], 0);
    EXPECT_EQ(analyze_chapter(*m_db, 9999).data.dump(),
        R"({"branching":[],"repetition":{"1":[],"2":[],"3":[]}})");
    for (auto body : { get_novel_style, get_novel_pacing, get_chapters_language, get_paragraphs_language }) {
        auto response = body(*m_db, 9999);
        EXPECT_TRUE(response.success);
        EXPECT_EQ(response.data.dump(), "[]");
    }
}

TEST_F(AnalysisCommands, ReadFailureAnswersFalseAndReleasesTheLock)
{
    // Novels and chapters stay, so the ids remain valid and the failure comes from reading
    // paragraphs. Foreign keys are switched off because SQLite otherwise deletes a table's rows
    // before dropping it, which can break references.
    ASSERT_TRUE(db::execute_batch(m_db->connection(),
        "PRAGMA foreign_keys=OFF; DROP TABLE paragraph_versions; DROP TABLE critiques; DROP TABLE paragraphs;"));
    using Body = std::function<CommandResponse(db::NovelsDb&, std::int64_t)>;
    std::pair<char const*, Body> const bodies[] = {
        { "analyze_novel", analyze_novel }, { "analyze_chapter", analyze_chapter },
        { "get_novel_style", get_novel_style }, { "get_novel_pacing", get_novel_pacing },
        { "get_chapters_language", get_chapters_language }, { "get_paragraphs_language", get_paragraphs_language },
    };
    for (auto const& [name, body] : bodies) {
        SCOPED_TRACE(name);
        auto response = body(*m_db, name == std::string("analyze_chapter") ? m_first : m_novel_id);
        EXPECT_FALSE(response.success);
        EXPECT_TRUE(response.data.is_null());
        ASSERT_TRUE(response.error);
        EXPECT_EQ(*response.error, analysis_texts::read_failed);
        // Taking the mutex shows that the failed command gave it back. It is released at once so
        // the next command can have it.
        ASSERT_TRUE(m_db->mutex().try_lock());
        m_db->mutex().unlock();
    }
}

/*
 * Tests storing, listing, skipping and deleting critiques through two layers: functions that give
 * typed rows or plain outcomes, and functions that answer with success, JSON data and an error
 * text. The tests add novels, chapters and paragraphs through the fixture, attach critiques to
 * them, and compare the ids that come back, in order. Where the order depends on time, creation
 * times are first rewritten from the ids, since rows inserted within one second would otherwise
 * tie.
 */
#include "common/db_fixture.h"

#include "db/critiques.h"
#include "db/texts.h"

using namespace varno::db;
using varno::testing::DbTest;
using varno::testing::ids_of;

namespace {

class Critiques : public DbTest {
protected:
    // Stores a critique and returns its id, or 0 after recording a failure. It uses EXPECT because
    // the ASSERT macros cannot be used in a function that returns a value.
    std::int64_t add(std::int64_t novel_id, std::optional<std::int64_t> chapter_id, std::optional<std::int64_t> para_id,
        std::string const& ctype, std::string const& text, std::string const& label = "")
    {
        auto critique = insert_critique(novels(), novel_id, chapter_id, para_id, ctype, label, text);
        EXPECT_TRUE(critique);
        return critique ? critique->id : 0;
    }
    // The limit of -1 turns the limit off, so this counts the critiques of all novels.
    std::int64_t count_rows() { return list_recent_critiques(novels(), -1)->size(); }
};

}

TEST_F(Critiques, ListsByNovelKindAndChapterWithSkippedOnes)
{
    auto novel = add_novel();
    auto other = add_novel();
    auto chapter = add_chapter(novel, 1);
    auto second = add_chapter(novel, 2);
    auto paragraph = add_paragraph(chapter, 1, "نص");
    // The three paragraph critiques differ in what they are attached to: a chapter and paragraph,
    // a chapter alone, or neither. The two after them have another kind or another novel and must
    // stay out of the list.
    auto on_paragraph = add(novel, chapter, paragraph, "para_critique", "a");
    auto on_second = add(novel, second, std::nullopt, "para_critique", "b");
    auto on_neither = add(novel, std::nullopt, std::nullopt, "para_critique", "c");
    add(novel, chapter, std::nullopt, "chapter_critique", "d");
    add(other, std::nullopt, std::nullopt, "para_critique", "e");
    ASSERT_TRUE(set_critique_skipped(novels(), on_second, true));
    // Distinct times so that the newest-first order is fixed.
    sql(novels(), "UPDATE critiques SET created_at = datetime('2024-01-01', '+' || id || ' minutes')");

    // Ids become minutes, so a critique with id 3 is dated 00:03 and comes before id 2 at 00:02.
    // The skipped critique keeps its place in the list and is only marked.
    auto whole = get_critiques(novels(), novel, "para_critique", std::nullopt);
    ASSERT_TRUE(whole.success);
    EXPECT_EQ(ids_of(whole.data), (std::vector { on_neither, on_second, on_paragraph }));
    EXPECT_EQ(whole.data[1]["skipped"], 1);
    EXPECT_TRUE(whole.data[0]["chapter_id"].is_null());

    // Filtering by chapter drops the critique of the second chapter and also the one that has no
    // chapter.
    auto by_chapter = get_critiques(novels(), novel, "para_critique", chapter);
    EXPECT_EQ(ids_of(by_chapter.data), (std::vector { on_paragraph }));
    auto none = get_critiques(novels(), novel, "novel_critique", std::nullopt);
    EXPECT_TRUE(none.success);
    // Finding nothing counts as success with an empty array, not as null data or an error.
    EXPECT_EQ(none.data, nlohmann::json::array());
    EXPECT_FALSE(none.error);
}

TEST_F(Critiques, RecentListsNewestFirstAcrossNovelsWithItsLimit)
{
    auto first = add_novel();
    auto second = add_novel();
    // The critiques alternate between the two novels, so a list limited to one novel could not
    // contain the expected run of ids.
    for (int i = 0; i < 25; ++i)
        add(i % 2 ? first : second, std::nullopt, std::nullopt, "novel_critique", "t" + std::to_string(i));
    sql(novels(), "UPDATE critiques SET created_at = datetime('2024-01-01', '+' || id || ' minutes')");

    auto recent = get_recent_critiques(novels(), std::nullopt);
    ASSERT_TRUE(recent.success);
    auto ids = ids_of(recent.data);
    // Without a limit 20 rows are returned: of ids 1 to 25, newest first, that is 25 down to 6.
    ASSERT_EQ(ids.size(), 20u);
    EXPECT_EQ(ids.front(), 25);
    EXPECT_EQ(ids.back(), 6);
    EXPECT_EQ(get_recent_critiques(novels(), 3).data.size(), 3u);
    EXPECT_EQ(get_recent_critiques(novels(), -1).data.size(), 25u);   // a negative limit is no limit
}

TEST_F(Critiques, ReviewPagesFiltersAndPlacesEachCritique)
{
    auto novel = add_novel();
    auto titled = add_chapter(novel, 3, "Storm");
    auto untitled = add_chapter(novel, 4);
    // The title is set to NULL directly so that the title lookup has to look beyond the critique's
    // own chapter.
    sql(novels(), "UPDATE chapters SET title = NULL WHERE id = ?1", untitled);
    auto paragraph = add_paragraph(titled, 7, "نص");
    auto novel_level = add(novel, std::nullopt, std::nullopt, "novel_critique", "Whole BOOK", "pace");
    auto paragraph_only = add(novel, std::nullopt, paragraph, "para_critique", "on a paragraph");
    // This critique names chapter 4 but a paragraph of chapter 3. The mismatch shows that title
    // and number are looked up separately: the title falls back to the paragraph's chapter while
    // the number does not.
    auto untitled_with_paragraph = add(novel, untitled, paragraph, "para_critique", "mixed", "Tone");
    auto chapter_level = add(novel, titled, std::nullopt, "chapter_critique", "نقد الفصل", "بناء");

    // Creation times are left as stored here and may well be equal, so the expected order is by
    // descending id.
    auto all = list_critiques_for_review(novels(), novel, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(all.success);
    ASSERT_EQ(ids_of(all.data), (std::vector { chapter_level, untitled_with_paragraph, paragraph_only, novel_level }));
    auto const& rows = all.data;
    EXPECT_EQ(rows[0]["chapter_title"], "Storm");
    EXPECT_EQ(rows[0]["chapter_number"], 3);
    EXPECT_TRUE(rows[0]["paragraph_number"].is_null());
    // Own chapter untitled: the title comes from the paragraph's chapter, the number stays its own.
    EXPECT_EQ(rows[1]["chapter_title"], "Storm");
    EXPECT_EQ(rows[1]["chapter_number"], 4);
    EXPECT_EQ(rows[1]["paragraph_number"], 7);
    // No chapter id: the paragraph's chapter.
    EXPECT_EQ(rows[2]["chapter_title"], "Storm");
    EXPECT_EQ(rows[2]["chapter_number"], 3);
    // A critique of the whole novel has neither chapter nor paragraph, so its place is null in all
    // three fields.
    for (char const* key : { "chapter_title", "chapter_number", "paragraph_number" })
        EXPECT_TRUE(rows[3][key].is_null()) << key;

    struct Case { std::optional<std::string> q; std::optional<std::int64_t> limit, offset; std::vector<std::int64_t> expected; };
    // Paging runs over four critiques, so offset 2 gives the last two and offset 4 an empty page.
    // The search text works as a LIKE pattern: in "on%graph" the % stands for " a para" in "on a
    // paragraph".
    Case const cases[] = {
        { "", 2, std::nullopt, { chapter_level, untitled_with_paragraph } },
        { std::nullopt, 2, 2, { paragraph_only, novel_level } },
        { std::nullopt, 2, 4, {} },
        { "book", std::nullopt, std::nullopt, { novel_level } },          // ASCII letters in either case
        { "tONE", std::nullopt, std::nullopt, { untitled_with_paragraph } },   // the label
        { "بناء", std::nullopt, std::nullopt, { chapter_level } },
        { "m_xed", std::nullopt, std::nullopt, { untitled_with_paragraph } },  // _ is any one character
        { "%", std::nullopt, std::nullopt, { chapter_level, untitled_with_paragraph, paragraph_only, novel_level } },
        { "on%graph", std::nullopt, std::nullopt, { paragraph_only } },
        { "absent", std::nullopt, std::nullopt, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.q.value_or("(none)"));
        auto page = list_critiques_for_review(novels(), novel, c.q, c.limit, c.offset);
        ASSERT_TRUE(page.success);
        EXPECT_EQ(ids_of(page.data), c.expected);
    }
}

TEST_F(Critiques, CreateStoresOrAnswersTheFailureText)
{
    auto novel = add_novel();
    auto chapter = add_chapter(novel, 1);
    auto created = create_critique(novels(), novel, chapter, std::nullopt, "chapter_critique", "نص النقد", std::nullopt);
    ASSERT_TRUE(created.success);
    // A label that was not given is answered as an empty string, not as null.
    EXPECT_EQ(created.data["label"], "");
    EXPECT_EQ(created.data["skipped"], 0);
    EXPECT_EQ(created.data["chapter_id"], chapter);
    EXPECT_TRUE(created.data["para_id"].is_null());
    // The length of 19 fits a time written as date, space and time of day: 10 + 1 + 8 characters.
    EXPECT_EQ(created.data["created_at"].get<std::string>().size(), 19u);

    // Both calls refer to rows that do not exist, a novel and a paragraph, and both must give the
    // same failure text with null data.
    auto no_novel = create_critique(novels(), novel + 100, std::nullopt, std::nullopt, "novel_critique", "x", "l");
    auto no_paragraph = create_critique(novels(), novel, std::nullopt, 999, "para_critique", "x", std::nullopt);
    for (auto const* failed : { &no_novel, &no_paragraph }) {
        EXPECT_FALSE(failed->success);
        EXPECT_TRUE(failed->data.is_null());
        EXPECT_EQ(failed->error, texts::save_critique_failed);
    }
    // Only the first critique may be stored; the two failed calls must leave no row behind.
    EXPECT_EQ(count_rows(), 1);
}

TEST_F(Critiques, SkipAndDeleteAnswerWhetherARowChanged)
{
    auto novel = add_novel();
    auto id = add(novel, std::nullopt, std::nullopt, "novel_critique", "x");
    EXPECT_TRUE(set_critique_skipped(novels(), id, true));
    EXPECT_TRUE(set_critique_skipped(novels(), id, true));   // same value still changes the row
    EXPECT_EQ(list_recent_critiques(novels(), 1)->at(0).skipped, 1);
    EXPECT_TRUE(set_critique_skipped(novels(), id, false));
    EXPECT_EQ(list_recent_critiques(novels(), 1)->at(0).skipped, 0);
    // No critique has the next id, so nothing changes and the answer is false. The second delete
    // below is false for the same reason, its row being already gone.
    EXPECT_FALSE(set_critique_skipped(novels(), id + 1, true));
    EXPECT_TRUE(delete_critique(novels(), id));
    EXPECT_FALSE(delete_critique(novels(), id));
}

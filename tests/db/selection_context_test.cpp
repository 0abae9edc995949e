/*
 * Checks the two queries that return a JSON object with a groups array, one for paragraphs and one
 * for knowledge entries, and the label function whose format the paragraph records carry. The
 * label cases need no database. The other tests fill one through the fixture's helpers, run a
 * query, and compare first the ids in order and then single records or labels.
 */
#include "common/db_fixture.h"

#include "db/knowledge.h"
#include "db/selection_context.h"

using namespace varno::db;
using varno::testing::DbTest;
using varno::testing::ids_of;

namespace {
class CritiqueSelection : public DbTest { };
}

// Only the exact text ar selects the Arabic form; AR, fr and an empty language all give the Latin
// one. An empty title drops the dash along with the title, and numbers are printed as given, so
// chapter -2 becomes Ch-2.
TEST(CritiqueLabel, ArabicOnlyForLowerCaseAr)
{
    struct Case { char const* lang; std::int64_t chapter; char const* title; std::int64_t paragraph; char const* expected; };
    Case const cases[] = {
        { "en", 3, "Storm", 2, "Ch3 — Storm: Para 2" },
        { "en", 3, "", 2, "Ch3: Para 2" },
        { "ar", 3, "العاصفة", 2, "الفصل 3 — العاصفة: فقرة 2" },
        { "ar", 3, "", 2, "الفصل 3: فقرة 2" },
        { "AR", 1, "", 1, "Ch1: Para 1" },
        { "", 1, "  ", 1, "Ch1 —   : Para 1" },   // a title of blanks is a title
        { "fr", -2, "", 10, "Ch-2: Para 10" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(critique_paragraph_label(c.lang, c.chapter, c.title, c.paragraph), c.expected);
    }
}

TEST_F(CritiqueSelection, CritiqueParagraphsFollowChapterThenParagraphOrder)
{
    auto novel = add_novel();
    auto second = add_chapter(novel, 2, "");
    auto first = add_chapter(novel, 1, "Dawn");
    // Replaces the empty title by NULL, so the query also has to cope with a missing title; the
    // label is the same Ch2: Para 2 that an empty one gives.
    sql(novels(), "UPDATE chapters SET title = NULL WHERE id = ?1", second);
    // Chapter 2 is filled before chapter 1, and paragraph 3 before paragraph 1, so the expected
    // order a1, a3, b2 differs from the order of insertion.
    auto b2 = add_paragraph(second, 2, "second chapter, 2");
    add_paragraph(second, 1, "");                        // empty: not offered
    auto a3 = add_paragraph(first, 3, " ");              // a blank is offered
    auto a1 = add_paragraph(first, 1, "نص الفقرة الأولى");

    auto whole = get_critique_paragraphs(novels(), novel, std::nullopt, "en");
    ASSERT_TRUE(whole);
    auto const& groups = (*whole)["groups"];
    ASSERT_EQ(ids_of(groups, "para_id"), (std::vector { a1, a3, b2 }));
    // Comparing the whole dump also pins the set of keys: one field more or less in the record
    // fails here.
    EXPECT_EQ(groups[0].dump(), nlohmann::json({ { "chapter_id", first }, { "chapter_number", 1 },
                                    { "content", "نص الفقرة الأولى" }, { "label", "Ch1 — Dawn: Para 1" },
                                    { "para_id", a1 }, { "para_number", 1 } })
                                    .dump());
    EXPECT_EQ(groups[2]["label"], "Ch2: Para 2");

    auto chapter = get_critique_paragraphs(novels(), novel, first, "ar");
    ASSERT_TRUE(chapter);
    EXPECT_EQ(ids_of((*chapter)["groups"], "para_id"), (std::vector { a1, a3 }));
    EXPECT_EQ((*chapter)["groups"][1]["label"], "الفصل 1 — Dawn: فقرة 3");

    // A chapter of another novel is still offered, as chapter 1 without a title.
    auto elsewhere = add_novel();
    auto foreign = get_critique_paragraphs(novels(), elsewhere, first, "en");
    ASSERT_TRUE(foreign);
    EXPECT_EQ((*foreign)["groups"][0]["label"], "Ch1: Para 1");
    EXPECT_EQ((*foreign)["groups"][0]["chapter_id"], first);

    // An unknown chapter and a novel without chapters are both successful, empty results, not
    // errors.
    for (auto empty : { get_critique_paragraphs(novels(), novel, 999, "en"),
             get_critique_paragraphs(novels(), elsewhere, std::nullopt, "en") }) {
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->dump(), R"({"groups":[]})");
    }
}

TEST_F(CritiqueSelection, CritiqueKnowledgeKeepsOneSectionWithContent)
{
    auto novel = add_novel();
    auto add = [&](std::string const& section, std::string const& title, std::string const& content) {
        return insert_knowledge_entry(novels(), novel, title, section, content, "ar")->id;
    };
    auto named = add("الشخصيات", "سالم", "الراوي");
    auto untitled = add("الشخصيات", " \t", "بلا عنوان");
    add("الشخصيات", "فارغ", " \n ");        // blank content: not offered
    add("الشخصيات ", "x", "trailing blank in the section");
    add("Places", "Cairo", "city");

    auto groups = get_critique_knowledge(novels(), novel, "الشخصيات");
    ASSERT_TRUE(groups);
    auto const& items = (*groups)["groups"];
    // The entry added second is expected first, so the result does not follow insertion.
    ASSERT_EQ(ids_of(items, "entry_id"), (std::vector { untitled, named }));
    // A blank title is kept as the label but left out of the content; a real title is put before
    // the content with a colon.
    EXPECT_EQ(items[0]["label"], " \t");
    EXPECT_EQ(items[0]["content"], "بلا عنوان");
    EXPECT_EQ(items[1].dump(), nlohmann::json({ { "content", "سالم: الراوي" }, { "entry_id", named }, { "label", "سالم" } }).dump());
    // The section must match exactly: places does not find Places, just as the section with a
    // trailing blank was not found above.
    EXPECT_EQ(get_critique_knowledge(novels(), novel, "places")->dump(), R"({"groups":[]})");
}

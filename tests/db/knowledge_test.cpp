/*
 * Checks the knowledge entries of a novel: paged and filtered listing, creation, partial update,
 * deletion and the JSON form. The listing cases keep the ids of the rows they insert and compare
 * them with the ids that come back, so order counts as well as content. Calls that answer with
 * success, data and error are tested beside plainer ones that return a bool or a list. In the
 * update case each table row starts from what the row before it stored, so the rows cannot be
 * reordered freely.
 */
#include "common/db_fixture.h"

#include "db/knowledge.h"
#include "db/texts.h"

using namespace varno::db;
using varno::testing::DbTest;
using varno::testing::ids_of;

namespace {

class Knowledge : public DbTest {
protected:
    // Takes the section before the title, while insert_knowledge_entry wants the title first, so
    // the two swap places in the call. A helper that returns a value cannot use ASSERT_TRUE, so a
    // failed insert is recorded as a failure and the caller goes on with id 0.
    std::int64_t add(std::int64_t novel_id, std::string const& section, std::string const& title,
        std::string const& content, std::string const& lang = "ar")
    {
        auto entry = insert_knowledge_entry(novels(), novel_id, title, section, content, lang);
        EXPECT_TRUE(entry);
        return entry ? entry->id : 0;
    }
};

}

TEST_F(Knowledge, PagesFilterBySectionTitleOrContent)
{
    auto novel = add_novel();
    auto other = add_novel();
    // Bytes decide the order: "Z" is 0x5A, "p" is 0x70 and the Arabic letters here start at 0xD8
    // or 0xD9. The rows go in unsorted, so insertion order cannot pass for the expected one.
    auto places = add(novel, "places", "Cairo", "A city by the Nile", "en");
    auto zeta = add(novel, "Zeta", "b", "capital Z sorts before small letters");
    auto hero = add(novel, "الشخصيات", "مُحَمَّد", "البطل");
    auto friend_ = add(novel, "الشخصيات", "أحمد", "صديق البطل");
    auto alpha = add(novel, "places", "Alexandria", "port", "en");
    // Same section and title under another novel: it must not turn up for "cairo" or "PLACES".
    add(other, "places", "Cairo", "elsewhere");

    struct Case { std::optional<std::string> q; std::optional<std::int64_t> limit, offset; std::vector<std::int64_t> expected; };
    // The search text works as a LIKE pattern: "%" matches all five entries, and the "_" in
    // "C_iro" stands for the "a" of Cairo. Limit 2 at offset 4 leaves one of the five rows.
    Case const cases[] = {
        // section, then title, by byte value; both languages together
        { std::nullopt, std::nullopt, std::nullopt, { zeta, alpha, places, friend_, hero } },
        { "", std::nullopt, std::nullopt, { zeta, alpha, places, friend_, hero } },
        { std::nullopt, 2, 1, { alpha, places } },
        { std::nullopt, 2, 4, { hero } },
        { std::nullopt, -1, -3, { zeta, alpha, places, friend_, hero } },   // SQLite: no limit, offset 0
        { "cairo", std::nullopt, std::nullopt, { places } },               // ASCII letters in either case
        { "NILE", std::nullopt, std::nullopt, { places } },                // content only
        { "PLACES", std::nullopt, std::nullopt, { alpha, places } },       // section
        { "البطل", std::nullopt, std::nullopt, { friend_, hero } },
        { "محمد", std::nullopt, std::nullopt, {} },                         // diacritics are not folded
        { "%", std::nullopt, std::nullopt, { zeta, alpha, places, friend_, hero } },
        { "C_iro", std::nullopt, std::nullopt, { places } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.q.value_or("(none)"));
        auto page = get_knowledge_list(novels(), novel, c.q, c.limit, c.offset);
        ASSERT_TRUE(page.success);
        EXPECT_EQ(ids_of(page.data), c.expected);
    }

    auto whole = list_knowledge_by_novel(novels(), novel);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 5u);
    // An id with no entries gives an empty list, not an error.
    EXPECT_TRUE(list_knowledge_by_novel(novels(), 999)->empty());
}

TEST_F(Knowledge, CreateReadsBackOrAnswersTheFailureText)
{
    auto novel = add_novel();
    auto created = create_knowledge_entry(novels(), novel, "عنوان", "", "محتوى", std::nullopt);
    ASSERT_TRUE(created.success);
    EXPECT_EQ(created.data["lang"], "ar");
    EXPECT_EQ(created.data["section"], "");
    EXPECT_EQ(created.data["novel_id"], novel);
    EXPECT_GT(created.data["id"].get<std::int64_t>(), 0);
    // 19 characters is the length of "2024-01-01 00:00:00".
    EXPECT_EQ(created.data["created_at"].get<std::string>().size(), 19u);
    EXPECT_EQ(create_knowledge_entry(novels(), novel, "t", "s", "c", "en").data["lang"], "en");

    // This test added a single novel, so novel + 50 names none and the insert is refused.
    auto failed = create_knowledge_entry(novels(), novel + 50, "t", "s", "c", std::nullopt);
    EXPECT_FALSE(failed.success);
    EXPECT_TRUE(failed.data.is_null());
    EXPECT_EQ(failed.error, texts::create_knowledge_failed);
    EXPECT_EQ(list_knowledge_by_novel(novels(), novel + 50)->size(), 0u);
}

TEST_F(Knowledge, UpdateChangesOnlyTheGivenFields)
{
    auto novel = add_novel();
    auto id = add(novel, "section", "title", "content");
    // Reads the row again on each call, so the checks see what was stored rather than what the
    // update answered.
    auto entry = [&] { return list_knowledge_by_novel(novels(), novel)->at(0); };

    // The optionals are passed to the update; t, s and c are the values expected in the row
    // afterwards.
    struct Case { std::optional<std::string> title, section, content; bool expected; char const* t; char const* s; char const* c; };
    Case const cases[] = {
        { "new title", std::nullopt, std::nullopt, true, "new title", "section", "content" },
        { std::nullopt, "new section", std::nullopt, true, "new title", "new section", "content" },
        { std::nullopt, std::nullopt, "new content", true, "new title", "new section", "new content" },
        { "", std::nullopt, std::nullopt, true, "", "new section", "new content" },   // empty is written
        { std::nullopt, std::nullopt, std::nullopt, false, "", "new section", "new content" },
        { "a", "b", "c", true, "a", "b", "c" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.t) + "|" + c.s + "|" + c.c);
        auto answer = update_knowledge_entry(novels(), id, c.title, c.section, c.content);
        EXPECT_EQ(answer.success, c.expected);
        // data repeats the flag as a JSON bool. An update with no fields is answered with false
        // but is not an error, so error stays empty.
        EXPECT_EQ(answer.data, c.expected);
        EXPECT_FALSE(answer.error);
        auto stored = entry();
        EXPECT_EQ(stored.title, c.t);
        EXPECT_EQ(stored.section, c.s);
        EXPECT_EQ(stored.content, c.c);
    }
    // No entry has id + 1, so there is no row to change.
    EXPECT_FALSE(update_knowledge_fields(novels(), id + 1, "x", "y", "z"));
    EXPECT_TRUE(delete_knowledge_entry(novels(), id));
    EXPECT_FALSE(delete_knowledge_entry(novels(), id));
}

TEST(KnowledgeJson, KeepsSectionTitleAndContentOnly)
{
    EXPECT_TRUE(knowledge_entries_to_json({}).empty());
    auto objects = knowledge_entries_to_json({ KnowledgeEntry { .id = 4, .novel_id = 2, .section = "", .title = "T",
        .content = "C", .lang = "en", .created_at = "2024-01-01 00:00:00" } });
    ASSERT_EQ(objects.size(), 1u);
    // nlohmann::json sorts object keys, which puts content before section and title.
    EXPECT_EQ(objects[0].dump(), R"({"content":"C","section":"","title":"T"})");
}

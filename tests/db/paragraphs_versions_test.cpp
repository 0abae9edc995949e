/*
 * Checks paragraphs and their earlier versions: enciphered storage, listing, editing, restoring,
 * reordering and use from several threads. An edit that changes the text stores the replaced text
 * as a version, trims to the two newest and marks the paragraph's critiques as skipped; a restore
 * does the same without trimming. The fixture gives each test one novel with one chapter, plus
 * helpers that read the tables directly, so results are not judged by the lists under test.
 * Triggers are used to make single steps fail and show which writes are undone and which go on.
 */
#include "common/db_fixture.h"

#include "db/chapters.h"
#include "db/cipher.h"
#include "db/novels.h"
#include "db/paragraphs.h"
#include "db/texts.h"
#include "db/versions.h"

#include <gtest/gtest.h>

#include <thread>

using namespace varno::db;
using varno::testing::DbTest;

namespace {

// Set on rows before an action, so that a changed last_edited can be told from an untouched one
// even within the same second.
constexpr char const* old_time = "2001-01-01 00:00:00";

// Ids are kept as members because most helpers and tests need the novel or the chapter as a parent
// row.
class ParagraphsTest : public DbTest {
protected:
    void SetUp() override
    {
        // Has to come first, since the inserts below already use novels(). If one of the
        // ASSERT_TRUE checks fails, GoogleTest does not run the test body, so no test works with
        // ids left at 0.
        DbTest::SetUp();
        auto novel = insert_novel(novels(), "n", "user", "ar");
        ASSERT_TRUE(novel);
        novel_id = novel->id;
        auto chapter = insert_chapter(novels(), novel_id, 1, "one");
        ASSERT_TRUE(chapter);
        chapter_id = chapter->id;
    }

    // Without a chapter the paragraph goes into the fixture's own. A failed insert is reported
    // with its error text and gives -1, because ASSERT_TRUE cannot be used in a function that
    // returns a value.
    std::int64_t add(std::string const& text, std::int64_t number = 1, std::optional<std::int64_t> chapter = {})
    {
        auto paragraph = insert_paragraph(novels(), chapter.value_or(chapter_id), number, text);
        EXPECT_TRUE(paragraph) << (paragraph ? "" : paragraph.error().what);
        return paragraph ? paragraph->id : -1;
    }

    // Starts with skipped at 0, so a test can see an edit or a restore turn it to 1.
    void add_critique(std::int64_t paragraph_id, int skipped = 0)
    {
        sql("INSERT INTO critiques (novel_id, chapter_id, para_id, ctype, text, skipped)"
            " VALUES (?1, ?2, ?3, 'para_critique', 'c', ?4)",
            novel_id, chapter_id, paragraph_id, skipped);
    }

    // Oldest first, by id, which is the reverse of what the version lists return. A statement that
    // cannot be prepared or bound gives an empty vector, just as a paragraph without versions
    // does.
    std::vector<std::string> version_texts(std::int64_t paragraph_id)
    {
        auto statement = Statement::prepare(novels().connection(),
            "SELECT old_text FROM paragraph_versions WHERE paragraph_id = ?1 ORDER BY id");
        std::vector<std::string> texts;
        if (statement && statement->bind(1, paragraph_id))
            while (statement->step() == Step::Row)
                texts.push_back(decrypt_text(statement->blob(0).value_or(Bytes {})));
        return texts;
    }

    // Deciphers the stored blob directly. A row that is missing goes through decrypt_text as empty
    // bytes.
    std::string current_text(std::int64_t paragraph_id)
    {
        return decrypt_text(scalar_blob("SELECT text FROM paragraphs WHERE id = ?1", paragraph_id).value_or(Bytes {}));
    }

    std::int64_t novel_id {};
    std::int64_t chapter_id {};
};

}

TEST_F(ParagraphsTest, CreateStoresEncipheredText)
{
    auto created = create_paragraph(novels(), chapter_id, 1, "فقرة");
    ASSERT_TRUE(created.success);
    EXPECT_EQ(created.data["text"], "فقرة");
    EXPECT_EQ(created.data["created_at"], created.data["last_edited"]);
    // Reads the raw column, because the answer above already holds the plain text.
    auto stored = scalar_blob("SELECT text FROM paragraphs WHERE id = ?1", created.data["id"].get<std::int64_t>());
    ASSERT_TRUE(stored);
    // std::string::size counts bytes: four Arabic letters take 8, so the blob is 36 bytes long.
    EXPECT_EQ(stored->size(), std::string("فقرة").size() + 28);
    // The plain bytes must not appear anywhere in the blob.
    EXPECT_EQ(std::string(stored->begin(), stored->end()).find("فقرة"), std::string::npos);

    auto orphan = create_paragraph(novels(), chapter_id + 100, 1, "x");
    EXPECT_FALSE(orphan.success);
    EXPECT_TRUE(orphan.data.is_null());
    EXPECT_EQ(orphan.error, texts::create_paragraph_failed);
    // The refused insert for an unknown chapter leaves the single paragraph from above.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraphs"), 1);
}

TEST_F(ParagraphsTest, ListsSkipRowsThatAreNotBlobs)
{
    // Added against the paragraph numbers, so the list has to sort to put "b" last.
    add("b", 2);
    add("a", 1);
    add("a too", 1);
    sql("INSERT INTO paragraphs (chapter_id, paragraph_number, text, created_at) VALUES (?1, 0, 'plain', NULL)",
        chapter_id);
    // Chapter number 0 sorts before the fixture's chapter 1, although the chapter was added later.
    auto other_chapter = insert_chapter(novels(), novel_id, 0, "zero");
    ASSERT_TRUE(other_chapter);
    add("first of novel", 5, other_chapter->id);

    auto listed = get_paragraphs(novels(), chapter_id);
    ASSERT_TRUE(listed.success);
    ASSERT_EQ(listed.data.size(), 3u);
    EXPECT_EQ(listed.data[2]["text"], "b");
    // Both paragraphs numbered 1 are checked by number alone, so the test does not fix which of
    // them comes first.
    EXPECT_EQ(listed.data[0]["paragraph_number"], 1);
    EXPECT_EQ(listed.data[1]["paragraph_number"], 1);

    auto texts = list_chapter_paragraph_texts(novels(), chapter_id);
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->size(), 3u);

    auto novel_rows = list_novel_paragraphs(novels(), novel_id);
    ASSERT_TRUE(novel_rows);
    // Three blobs in the first chapter and one in the other. Chapter number takes precedence over
    // paragraph number: the row from chapter 0 leads although its own number is 5.
    ASSERT_EQ(novel_rows->size(), 4u);
    EXPECT_EQ((*novel_rows)[0].text, "first of novel");
    EXPECT_EQ((*novel_rows)[0].chapter_number, 0);
    EXPECT_EQ((*novel_rows)[3].text, "b");

    auto empty = get_paragraphs(novels(), chapter_id + 100);
    EXPECT_TRUE(empty.success);
    // An unknown chapter answers with an empty array, not with null.
    EXPECT_EQ(empty.data, nlohmann::json::array());

    // A NULL created_at reads as "".
    sql("UPDATE paragraphs SET text = ?1 WHERE paragraph_number = 0", *encrypt_text("now a blob"));
    // The row numbered 0 has just become a blob, so it now appears, and it comes first.
    auto with_null_time = list_chapter_paragraphs(novels(), chapter_id);
    ASSERT_TRUE(with_null_time);
    ASSERT_EQ(with_null_time->size(), 4u);
    EXPECT_EQ((*with_null_time)[0].created_at, "");
}

TEST_F(ParagraphsTest, EditKeepsTwoNewestVersions)
{
    auto id = add("v1");
    // A second paragraph with its own critique shows that an edit stays within the paragraph it
    // names.
    auto neighbour = add("n", 2);
    add_critique(id);
    add_critique(neighbour);
    sql("UPDATE paragraphs SET last_edited = ?1", old_time);

    // Saving the stored text writes nothing.
    EXPECT_TRUE(update_paragraph(novels(), id, "v1"));
    EXPECT_TRUE(version_texts(id).empty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM critiques WHERE skipped = 1"), 0);
    EXPECT_EQ(scalar_text("SELECT last_edited FROM paragraphs WHERE id = ?1", id), old_time);

    // Taken before the edit, because the edit replaces these bytes. Enciphering "v1" again could
    // not stand in for them if the nonce differed.
    auto before = scalar_blob("SELECT text FROM paragraphs WHERE id = ?1", id);
    EXPECT_TRUE(update_paragraph(novels(), id, "v2"));
    EXPECT_EQ(version_texts(id), (std::vector<std::string> { "v1" }));
    // The version carries the replaced bytes exactly, nonce included.
    EXPECT_EQ(scalar_blob("SELECT old_text FROM paragraph_versions WHERE paragraph_id = ?1", id), before);
    EXPECT_EQ(scalar("SELECT skipped FROM critiques WHERE para_id = ?1", id), 1);
    EXPECT_EQ(scalar("SELECT skipped FROM critiques WHERE para_id = ?1", neighbour), 0);
    EXPECT_NE(scalar_text("SELECT last_edited FROM paragraphs WHERE id = ?1", id), old_time);

    EXPECT_TRUE(update_paragraph(novels(), id, "v3"));
    EXPECT_TRUE(update_paragraph(novels(), id, "v4"));
    // The edits store v1, v2 and v3 in turn; the third one makes three versions and the oldest,
    // v1, is dropped. The current text, v4, is not among the versions.
    EXPECT_EQ(version_texts(id), (std::vector<std::string> { "v2", "v3" }));
    EXPECT_EQ(current_text(id), "v4");
    EXPECT_TRUE(version_texts(neighbour).empty());

    auto versions_before = scalar("SELECT COUNT(*) FROM paragraph_versions");
    EXPECT_FALSE(update_paragraph(novels(), id + 100, "x"));
    // An unknown id must not leave a version behind for a paragraph that does not exist.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraph_versions"), versions_before);
}

TEST_F(ParagraphsTest, FailedFinalWriteLeavesNoHalfEdit)
{
    auto id = add("kept");
    add_critique(id);
    // The final write fails; the version, trim and critique mark before it are undone.
    sql("CREATE TRIGGER refuse BEFORE UPDATE OF text ON paragraphs BEGIN SELECT RAISE(ABORT, 'no'); END");
    // RAISE(ABORT) undoes just the failing statement and leaves the transaction open, so the
    // earlier steps vanish only if the update rolls back itself.
    EXPECT_FALSE(update_paragraph(novels(), id, "changed"));
    EXPECT_TRUE(version_texts(id).empty());
    EXPECT_EQ(scalar("SELECT skipped FROM critiques WHERE para_id = ?1", id), 0);
    EXPECT_EQ(current_text(id), "kept");
    sql("DROP TRIGGER refuse");
    // The same edit succeeds once the trigger is gone, which also shows that the failure left no
    // transaction open on the connection.
    EXPECT_TRUE(update_paragraph(novels(), id, "changed"));
}

// A failing version insert is ignored, even one that makes SQLite end the enclosing
// transaction itself: the text is still written and the answer is true.
TEST_F(ParagraphsTest, VersionInsertThatEndsTheTransactionIsIgnored)
{
    auto id = add("one");
    // Makes the one version that is restored later. It has to exist before the trigger, which
    // refuses further ones.
    ASSERT_TRUE(update_paragraph(novels(), id, "two"));
    auto version = scalar("SELECT id FROM paragraph_versions WHERE paragraph_id = ?1", id);
    ASSERT_TRUE(version);
    add_critique(id);
    sql("CREATE TRIGGER refuse BEFORE INSERT ON paragraph_versions BEGIN SELECT RAISE(ROLLBACK, 'no'); END");

    // RAISE(ROLLBACK) ends the transaction that the update is in. The steps after the version
    // insert must still take effect, so the text and the critique mark are both checked.
    EXPECT_TRUE(update_paragraph(novels(), id, "three"));
    EXPECT_EQ(current_text(id), "three");
    EXPECT_EQ(scalar("SELECT skipped FROM critiques WHERE para_id = ?1", id), 1);

    // Clears the mark so that the one set by the restore can be seen.
    sql("UPDATE critiques SET skipped = 0");
    EXPECT_TRUE(restore_paragraph_version(novels(), id, *version));
    EXPECT_EQ(current_text(id), "one");
    EXPECT_EQ(scalar("SELECT skipped FROM critiques WHERE para_id = ?1", id), 1);
    // Neither the edit nor the restore could store a version, and the one made before the trigger
    // was not lost.
    EXPECT_EQ(version_texts(id), (std::vector<std::string> { "one" }));
}

TEST_F(ParagraphsTest, ReorderAndDelete)
{
    auto a = add("a", 1);
    auto b = add("b", 2);
    auto c = add("c", 3);
    sql("UPDATE paragraphs SET last_edited = ?1", old_time);

    // Short inner lists are skipped, extra elements ignored, unknown ids change nothing.
    auto answer = update_paragraphs_order(novels(), { { 3, a }, { 1 }, { 1, c, 99 }, { 5, c + 1000 } });
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(answer.data, true);
    EXPECT_EQ(scalar("SELECT paragraph_number FROM paragraphs WHERE id = ?1", a), 3);
    EXPECT_EQ(scalar("SELECT paragraph_number FROM paragraphs WHERE id = ?1", b), 2);
    EXPECT_EQ(scalar("SELECT paragraph_number FROM paragraphs WHERE id = ?1", c), 1);
    // Moving paragraphs does not count as editing them: the three times are unchanged.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraphs WHERE last_edited = ?1", old_time), 3);

    // Gives b a version and a critique, so the delete has rows to remove from both tables.
    ASSERT_TRUE(update_paragraph(novels(), b, "b2"));
    add_critique(b);
    EXPECT_TRUE(delete_paragraph(novels(), b));
    EXPECT_FALSE(delete_paragraph(novels(), b));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraph_versions"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM critiques"), 0);
    // The others are not renumbered after a delete; the gap at 2 stays.
    EXPECT_EQ(scalar("SELECT paragraph_number FROM paragraphs WHERE id = ?1", a), 3);
}

TEST_F(ParagraphsTest, VersionListsAndGroups)
{
    auto first = add("one", 1);
    auto second = add("two", 2);
    add("never edited", 3);
    // Stores "one", "one b" and "one c" for the first paragraph and trims "one". The second
    // paragraph's version then gets id 4, so the ids are single digits and the dates built from
    // them below are valid.
    for (auto text : { "one b", "one c", "one d" })
        ASSERT_TRUE(update_paragraph(novels(), first, text));
    ASSERT_TRUE(update_paragraph(novels(), second, "two b"));
    // Distinct times so that newest-first is observable.
    sql("UPDATE paragraph_versions SET created_at = '2020-01-0' || id || ' 00:00:00'");
    sql("UPDATE chapters SET title = NULL");

    auto versions = get_paragraph_versions(novels(), first);
    ASSERT_TRUE(versions.success);
    ASSERT_EQ(versions.data.size(), 2u);
    EXPECT_EQ(versions.data[0]["old_text"], "one c");
    EXPECT_EQ(versions.data[1]["old_text"], "one b");
    // rfind with position 0 tests for a prefix: created_at is the first key of the object.
    EXPECT_EQ(versions.data[0].dump().rfind(R"({"created_at":)", 0), 0u);

    auto chapter_groups = get_chapter_versions(novels(), chapter_id);
    ASSERT_TRUE(chapter_groups.success);
    // Two groups for three paragraphs, because one without versions gets no group.
    ASSERT_EQ(chapter_groups.data.size(), 2u);
    EXPECT_EQ(chapter_groups.data[0]["paragraph_id"], first);
    // Groups for a chapter leave out the chapter's number, while those for a novel, below, carry
    // its number and title.
    EXPECT_FALSE(chapter_groups.data[0].contains("chapter_number"));
    EXPECT_EQ(chapter_groups.data[1]["versions"].size(), 1u);

    auto novel_groups = get_novel_versions(novels(), novel_id);
    ASSERT_TRUE(novel_groups.success);
    ASSERT_EQ(novel_groups.data.size(), 2u);
    auto const& group = novel_groups.data[0];
    // The group's own versions are put into the expected value, so this compares the outer keys
    // and values; the versions are checked separately below. The title set to NULL above reads as
    // an empty string.
    EXPECT_EQ(group.dump(),
        nlohmann::json({ { "chapter_number", 1 }, { "chapter_title", "" }, { "para_number", 1 },
                           { "paragraph_id", first },
                           { "versions", group["versions"] } })
            .dump());
    std::string const dumped = group["versions"][0].dump();
    // Position 1 is directly after the opening brace.
    EXPECT_EQ(dumped.find("\"created_at\""), 1u);
    EXPECT_LT(dumped.find("\"id\""), dumped.find("\"old_text\""));
    EXPECT_EQ(group["versions"][0]["old_text"], "one c");

    auto empty_chapter = insert_chapter(novels(), novel_id, 2, "empty");
    ASSERT_TRUE(empty_chapter);
    auto none = get_chapter_versions(novels(), empty_chapter->id);
    EXPECT_TRUE(none.success);
    EXPECT_EQ(none.data, nlohmann::json::array());
}

// Versions stored within one second (created_at has one-second resolution) still list newest
// first, in all three lists.
TEST_F(ParagraphsTest, SameSecondVersionsListNewestFirst)
{
    auto id = add("one");
    for (auto text : { "two", "three" })
        ASSERT_TRUE(update_paragraph(novels(), id, text));
    // With equal times, the id is what remains to tell the newer version from the older.
    sql("UPDATE paragraph_versions SET created_at = '2020-01-01 00:00:00'");

    auto versions = get_paragraph_versions(novels(), id);
    ASSERT_EQ(versions.data.size(), 2u);
    auto chapter_groups = get_chapter_versions(novels(), chapter_id);
    ASSERT_EQ(chapter_groups.data.size(), 1u);
    auto novel_groups = get_novel_versions(novels(), novel_id);
    ASSERT_EQ(novel_groups.data.size(), 1u);
    // "three" is the current text, so the versions are "one" and "two", and "two" was stored
    // later.
    for (auto const& listed : { versions.data, chapter_groups.data[0]["versions"], novel_groups.data[0]["versions"] }) {
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0]["old_text"], "two");
        EXPECT_EQ(listed[1]["old_text"], "one");
    }
}

TEST_F(ParagraphsTest, RestoreVersion)
{
    auto id = add("one");
    auto other = add("other", 2);
    ASSERT_TRUE(update_paragraph(novels(), id, "two"));
    ASSERT_TRUE(update_paragraph(novels(), id, "three"));
    ASSERT_TRUE(update_paragraph(novels(), other, "other b"));
    add_critique(id);
    // Ids grow with each stored version, so the lowest belongs to "one".
    auto oldest = scalar("SELECT MIN(id) FROM paragraph_versions WHERE paragraph_id = ?1", id);
    auto foreign = scalar("SELECT id FROM paragraph_versions WHERE paragraph_id = ?1", other);
    ASSERT_TRUE(oldest && foreign);

    // A version of another paragraph changes nothing.
    EXPECT_FALSE(restore_paragraph_version(novels(), id, *foreign));
    EXPECT_EQ(current_text(id), "three");
    // A refused restore stores no version of the current text either.
    EXPECT_EQ(version_texts(id).size(), 2u);
    EXPECT_EQ(scalar("SELECT skipped FROM critiques WHERE para_id = ?1", id), 0);

    sql("UPDATE paragraphs SET last_edited = ?1", old_time);
    EXPECT_TRUE(restore_paragraph_version(novels(), id, *oldest));
    EXPECT_EQ(current_text(id), "one");
    // The restored bytes are the version's own, and nothing is trimmed.
    EXPECT_EQ(scalar_blob("SELECT text FROM paragraphs WHERE id = ?1", id),
        scalar_blob("SELECT old_text FROM paragraph_versions WHERE id = ?1", *oldest));
    // The restore kept "three", the text it replaced, and so three versions stand where an edit
    // would leave two.
    EXPECT_EQ(version_texts(id), (std::vector<std::string> { "one", "two", "three" }));
    EXPECT_EQ(scalar("SELECT skipped FROM critiques WHERE para_id = ?1", id), 1);
    EXPECT_NE(scalar_text("SELECT last_edited FROM paragraphs WHERE id = ?1", id), old_time);

    // Restoring the text that is already current still keeps a version.
    EXPECT_TRUE(restore_paragraph_version(novels(), id, *oldest));
    // The text was "one" before and after, yet "one" is stored again as the fourth version. Saving
    // unchanged text through an edit stores nothing.
    EXPECT_EQ(version_texts(id).size(), 4u);
    // The next changing edit trims back to two.
    EXPECT_TRUE(update_paragraph(novels(), id, "five"));
    // The edit stores "one" as a fifth version and then drops the three oldest.
    EXPECT_EQ(version_texts(id).size(), 2u);

    EXPECT_TRUE(delete_paragraph_version(novels(), *foreign));
    EXPECT_FALSE(delete_paragraph_version(novels(), *foreign));
    // That was the other paragraph's one version, so its list is now empty.
    EXPECT_EQ(get_paragraph_versions(novels(), other).data, nlohmann::json::array());
}

// The connection has no SQLite mutex of its own: the handle's lock is all that keeps
// threads apart. Copies of the handle share it.
TEST_F(ParagraphsTest, ThreadsShareOneHandle)
{
    constexpr int threads = 4, per_thread = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Each worker gets its own copy of the handle; the lambda is mutable because captured
        // copies are otherwise const.
        workers.emplace_back([copy = novels(), this, t]() mutable {
            for (int i = 0; i < per_thread; ++i) {
                std::string text = "t" + std::to_string(t) + "-" + std::to_string(i);
                // Numbers run 0 to 24, 100 to 124 and so on, so each one tells its thread and
                // step. This holds while per_thread is at most 100.
                auto paragraph = insert_paragraph(copy, chapter_id, t * 100 + i, text);
                // Failures are not reported from the worker; they show up below as a missing row
                // or a text without " edited".
                if (paragraph)
                    (void)update_paragraph(copy, paragraph->id, text + " edited");
            }
        });
    }
    // The workers use chapter_id through this and must finish before the results are read.
    for (auto& worker : workers)
        worker.join();
    auto texts = list_chapter_paragraph_texts(novels(), chapter_id);
    ASSERT_TRUE(texts);
    ASSERT_EQ(texts->size(), static_cast<std::size_t>(threads * per_thread));
    for (auto const& row : *texts) {
        // Takes the number apart again: 213 gives thread 2 and step 13, so the text must be "t2-13
        // edited". A text that ended up in another thread's row would not match.
        std::string expected = "t" + std::to_string(row.paragraph_number / 100) + "-"
            + std::to_string(row.paragraph_number % 100) + " edited";
        EXPECT_EQ(row.text, expected);
    }
    // One changing edit for each of the 100 paragraphs gives 100 versions.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraph_versions"), threads * per_thread);
}

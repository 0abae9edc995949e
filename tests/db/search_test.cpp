#include "common/db_fixture.h"
#include "common/gcm_seal.h"
#include "common/repeat.h"

#include "db/search.h"
#include "db/search_form.h"
#include "db/search_scan.h"

#include "db/cipher.h"
#include "db/paragraphs.h"

#include <algorithm>
#include <functional>
#include <tuple>

using namespace varno::db;
using varno::testing::DbTest;
using varno::testing::ids_of;
using varno::testing::repeat;

namespace {

class Search : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        m_novel = add_novel("رواية");
        m_chapter = add_chapter(m_novel, 1, "Opening");
    }
    std::int64_t paragraph(std::string const& text) { return add_paragraph(m_chapter, ++m_number, text); }
    nlohmann::json words(std::string const& q, std::optional<std::int64_t> limit = std::nullopt,
        std::optional<std::int64_t> offset = std::nullopt)
    {
        auto answer = search_text(novels(), q, m_novel, limit, offset);
        EXPECT_TRUE(answer.success);
        EXPECT_EQ(answer.data["count"], answer.data["results"].size());
        return answer.data["results"];
    }
    nlohmann::json phrase(std::string const& text, std::optional<std::int64_t> limit = std::nullopt)
    {
        auto answer = search_exact(novels(), text, m_novel, limit);
        EXPECT_TRUE(answer.success);
        EXPECT_EQ(answer.data["count"], answer.data["results"].size());
        return answer.data["results"];
    }
    // Many paragraphs at once, inside one transaction.
    void fill(std::int64_t chapter_id, int count, std::function<std::string(int)> const& text)
    {
        sql(novels(), "BEGIN");
        for (int i = 1; i <= count; ++i)
            add_paragraph(chapter_id, i, text(i));
        sql(novels(), "COMMIT");
    }

    std::int64_t m_novel {};
    std::int64_t m_chapter {};
    std::int64_t m_number {};
};

// The stored form of arbitrary plain bytes under the build's pass phrase, as another writer
// holding the key could store them.
Bytes foreign_stored(std::string_view plain)
{
    return varno::testing::seal_gcm(varno::testing::key_of_passphrase(text_passphrase()), Bytes(12, 0x24),
        Bytes(plain.begin(), plain.end()));
}

}

TEST_F(Search, MatchesIgnoringDiacriticsTatweelAndCase)
{
    struct Case { std::string text, query; std::int64_t occurrences; };   // occurrences 0: no hit
    Case const cases[] = {
        { "ذَهَبَ الوَلَدُ إلى المَدْرَسَةِ", "ذهب", 1 },        // vocalised text, bare query
        { "ذهب الولد", "ذَهَبَ", 1 },                          // vocalised query, bare text
        { "كـــتاب جميل", "كتاب", 1 },                          // tatweel inside the word
        { "The STORM came", "storm", 1 },
        { "a quiet storm", "STORM", 1 },
        { "Η ΟΔΟΣ ΚΑΙ Η ΟΔΟΣ", "οδος", 2 },                    // final sigma both ways
        { "η οδος", "ΟΔΟΣ", 1 },
        { "مدرسة كبيرة", "كبيرة مدرسة", 2 },                   // any order
        { "المدرسة", "مدرس", 1 },                              // part of a longer word
        { "مدرسة فقط", "مدرسة كبيرة", 0 },                     // one word missing
        { "word and word again", "word word", 4 },             // a repeated query word counts twice
        { "بببب", "بب", 2 },                                   // non-overlapping
        { "أحمد", "احمد", 0 },                                 // hamza letters are not folded
        { "one\u3000two", "one\u00A0\u2028two\u3000", 2 },     // every White_Space separates query words
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.query);
        sql(novels(), "DELETE FROM paragraphs");
        auto id = paragraph(c.text);
        auto results = words(c.query);
        if (c.occurrences == 0) {
            EXPECT_TRUE(results.empty());
            continue;
        }
        ASSERT_EQ(ids_of(results, "paragraph_id"), (std::vector { id }));
        EXPECT_EQ(results[0]["occurrences"], c.occurrences);
        EXPECT_EQ(results[0]["text"], c.text);   // the paragraph as stored
    }
}

TEST_F(Search, QueriesWithoutWordsFindNothing)
{
    paragraph("نص");
    for (std::string query : { "", "   ", "\t\u3000", "\u064E\u0640\u0651" }) {
        SCOPED_TRACE(query);
        auto answer = search_text(novels(), query, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_TRUE(answer.success);
        EXPECT_EQ(answer.data.dump(), R"({"count":0,"results":[]})");
    }
}

TEST_F(Search, HitCarriesItsPlaceAndASnippetOfTheSearchForm)
{
    auto untitled = add_chapter(m_novel, 2);
    sql(novels(), "UPDATE chapters SET title = NULL WHERE id = ?1", untitled);
    std::string const text = "الفصلُ الثاني: " + repeat("كلمة ", 20) + "BIG Storm";
    auto id = add_paragraph(untitled, 4, text);

    auto results = words("storm big");
    ASSERT_EQ(results.size(), 1u);
    auto hit = results[0];
    EXPECT_EQ(hit["novel_id"], m_novel);
    EXPECT_EQ(hit["novel_title"], "رواية");
    EXPECT_EQ(hit["chapter_id"], untitled);
    EXPECT_EQ(hit["chapter_number"], 2);
    EXPECT_EQ(hit["chapter_title"], "");
    EXPECT_EQ(hit["paragraph_id"], id);
    EXPECT_EQ(hit["paragraph_number"], 4);
    // The words are not next to each other in this order: the first 80 characters of the form.
    std::string const form = search_form(text);
    EXPECT_EQ(hit["snippet"], make_form_snippet(form, "\x01"));
    EXPECT_EQ(hit["snippet"].get<std::string>().find("\u064F"), std::string::npos);   // damma dropped

    // In query order they are: the window ends with the paragraph, lower-case.
    auto adjacent = words("big storm");
    ASSERT_EQ(adjacent.size(), 1u);
    std::string const snippet = adjacent[0]["snippet"];
    EXPECT_TRUE(snippet.ends_with("big storm")) << snippet;
    EXPECT_FALSE(snippet.ends_with("..."));
}

TEST_F(Search, PagesInChapterThenParagraphOrder)
{
    auto later = add_chapter(m_novel, 5, "Later");
    auto earlier = add_chapter(m_novel, 2, "Earlier");
    fill(later, 70, [](int i) { return "needle in the later chapter " + std::to_string(i); });
    fill(earlier, 70, [](int i) { return i % 2 ? "Needle early " + std::to_string(i) : "nothing"; });
    // 35 hits in chapter 2, then 70 in chapter 5.

    auto first = words("needle");
    ASSERT_EQ(first.size(), 50u);
    EXPECT_EQ(first[0]["paragraph_number"], 1);
    EXPECT_EQ(first[34]["chapter_id"], earlier);
    EXPECT_EQ(first[35]["chapter_id"], later);
    EXPECT_EQ(first[35]["paragraph_number"], 1);

    auto second = words("needle", 50, 50);
    ASSERT_EQ(second.size(), 50u);
    EXPECT_EQ(second[0]["paragraph_id"], first[49]["paragraph_id"].get<std::int64_t>() + 1);
    EXPECT_EQ(words("needle", 50, 100).size(), 5u);
    EXPECT_EQ(words("needle", 50, 105).size(), 0u);
    EXPECT_EQ(ids_of(words("needle", 3, -7), "paragraph_id"), ids_of(words("needle", 3, 0), "paragraph_id"));

    // search_exact has no offset: its limit alone decides.
    EXPECT_EQ(phrase("needle").size(), 50u);
    EXPECT_EQ(phrase("needle", 200).size(), 105u);
    EXPECT_EQ(phrase("needle early", 200).size(), 35u);
}

TEST_F(Search, ScansEveryParagraphOfALargeNovel)
{
    // More than 2,000 paragraphs, the later chapter stored first: every hit is found and the
    // pages follow chapter, then paragraph order.
    auto later = add_chapter(m_novel, 3, "Later");
    fill(later, 1500, [](int i) { return i % 100 == 0 ? "the rare word" : "filler text"; });
    fill(m_chapter, 1500, [](int i) { return i % 100 == 50 ? "a RARE word" : "filler text"; });

    auto results = words("rare", 100);
    ASSERT_EQ(results.size(), 30u);
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        bool const first_chapter = i < 15;
        EXPECT_EQ(results[i]["chapter_id"], first_chapter ? m_chapter : later);
        EXPECT_EQ(results[i]["paragraph_number"], first_chapter ? 50 + 100 * i : 100 * (i - 14));
    }
    auto page = words("rare word", 4, 13);
    ASSERT_EQ(page.size(), 4u);
    auto const all_ids = ids_of(results, "paragraph_id");
    EXPECT_EQ(ids_of(page, "paragraph_id"), std::vector(all_ids.begin() + 13, all_ids.begin() + 17));
    EXPECT_EQ(phrase("rare word", 100).size(), 30u);

    // The threads that scan keep their own connections between searches: they must read what
    // was written since, and leave out what was deleted.
    auto const first_hit = results[0]["paragraph_id"].get<std::int64_t>();
    ASSERT_TRUE(update_paragraph(novels(), first_hit, "now a fresh word"));
    auto const last_hit = results[29]["paragraph_id"].get<std::int64_t>();
    ASSERT_TRUE(delete_paragraph(novels(), last_hit));
    EXPECT_EQ(ids_of(words("fresh"), "paragraph_id"), (std::vector { first_hit }));
    EXPECT_EQ(words("rare", 100).size(), 28u);
}

// Each range of ids keeps only its first page and passes over the paragraphs that cannot come
// on it: with ids running against the reading order (chapters stored last to first, paragraphs
// numbered backwards), every page must still be the slice of all hits in reading order.
TEST_F(Search, PagesOfAManyRangeScanFollowReadingOrder)
{
    struct Place { std::int64_t chapter_number, paragraph_number, id; };
    std::vector<Place> expected;
    sql(novels(), "BEGIN");
    for (std::int64_t number : { 4, 2, 3 }) {
        auto chapter = add_chapter(m_novel, number);
        for (int i = 0; i < 800; ++i) {
            std::int64_t const paragraph_number = 800 - i;
            bool const hit = (i * 7 + number) % 3 == 0;
            auto id = add_paragraph(chapter, paragraph_number, hit ? "a needle here" : "hay");
            if (hit)
                expected.push_back({ number, paragraph_number, id });
        }
    }
    sql(novels(), "COMMIT");
    std::sort(expected.begin(), expected.end(), [](Place const& a, Place const& b) {
        return std::tie(a.chapter_number, a.paragraph_number) < std::tie(b.chapter_number, b.paragraph_number);
    });
    auto slice = [&](std::size_t offset, std::size_t limit) {
        std::vector<std::int64_t> ids;
        for (std::size_t i = offset; i < std::min(expected.size(), offset + limit); ++i)
            ids.push_back(expected[i].id);
        return ids;
    };

    struct Case { std::int64_t limit, offset; };
    Case const cases[] = { { 50, 0 }, { 50, 50 }, { 7, 333 }, { 300, 500 }, { 50, 790 }, { 50, 800 }, { 1, 0 },
        { 800, 0 } };
    // On the matching threads, and on the calling thread alone: one range of 2,400 ids read in
    // slices of every width.
    std::size_t const helpers = scan_helper_count();
    for (std::size_t threads : { helpers, std::size_t { 0 } }) {
        limit_scan_helpers(threads);
        for (auto const& c : cases) {
            SCOPED_TRACE(std::to_string(threads) + " helpers, " + std::to_string(c.limit) + " from "
                + std::to_string(c.offset));
            EXPECT_EQ(ids_of(words("needle", c.limit, c.offset), "paragraph_id"),
                slice(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.limit)));
        }
        EXPECT_EQ(ids_of(phrase("a needle", 120), "paragraph_id"), slice(0, 120));
    }
    limit_scan_helpers(helpers);
}

TEST_F(Search, NovelFilterAndUnreadableRows)
{
    auto other = add_novel("Other");
    auto other_chapter = add_chapter(other, 1, "");
    auto mine = paragraph("shared word");
    auto theirs = add_paragraph(other_chapter, 1, "shared word");
    sql(novels(), "INSERT INTO paragraphs (chapter_id, paragraph_number, text) VALUES (?1, 9, 'shared word as text')",
        m_chapter);

    EXPECT_EQ(ids_of(words("shared"), "paragraph_id"), (std::vector { mine }));
    auto everywhere = search_text(novels(), "shared", std::nullopt, std::nullopt, std::nullopt);
    auto ids = ids_of(everywhere.data["results"], "paragraph_id");
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector { mine, theirs }));
}

// A text whose tag does not verify reads as its stored bytes: the deciphered words of an
// altered value are not a hit, the words of a value stored in clear are.
TEST_F(Search, ValuesThatFailTheTagReadAsTheirStoredBytes)
{
    auto altered = paragraph("a needle in a value whose tag is altered");
    // One byte more: the tag is read one byte later and fails, the text still deciphers as it was.
    sql(novels(), "UPDATE paragraphs SET text = text || x'00' WHERE id = ?1", altered);
    sql(novels(), "INSERT INTO paragraphs (chapter_id, paragraph_number, text) VALUES (?1, 2, ?2)", m_chapter,
        Bytes { 'a', ' ', 'n', 'e', 'e', 'd', 'l', 'e', ' ', 's', 't', 'o', 'r', 'e', 'd', ' ', 'i', 'n', ' ', 'c',
            'l', 'e', 'a', 'r', ' ', 'a', 's', ' ', 'b', 'y', 't', 'e', 's' });
    auto const clear = last_insert_id(novels().connection());
    auto intact = paragraph("the needle of an intact value");

    EXPECT_EQ(ids_of(words("needle"), "paragraph_id"), (std::vector { clear, intact }));
    EXPECT_EQ(ids_of(phrase("needle stored"), "paragraph_id"), (std::vector { clear }));
    EXPECT_TRUE(words("altered").empty());
}

TEST_F(Search, PhraseKeepsItsWhiteSpace)
{
    auto single = paragraph("good  morning and good morning");
    auto doubled = paragraph("good morning");
    paragraph("goodmorning");

    auto results = phrase("GOOD MORNING");
    ASSERT_EQ(ids_of(results, "paragraph_id"), (std::vector { single, doubled }));
    EXPECT_EQ(results[0]["occurrences"], 1);
    EXPECT_EQ(ids_of(phrase("good  morning"), "paragraph_id"), (std::vector { single }));
    EXPECT_EQ(phrase("ـَ")[0]["occurrences"], 0);   // only dropped characters: an empty phrase

    // An empty phrase: the first paragraphs, no occurrences, the first 50 characters.
    auto long_one = paragraph(repeat("ب", 120));
    auto every = phrase("", 4);
    ASSERT_EQ(ids_of(every, "paragraph_id"), (std::vector { single, doubled, every[2]["paragraph_id"].get<std::int64_t>(), long_one }));
    EXPECT_EQ(every[3]["occurrences"], 0);
    EXPECT_EQ(every[3]["snippet"], repeat("ب", 50));
}

// The matching trusts the tag and skips the UTF-8 check; an authentic text that is not UTF-8
// (only a foreign writer makes one) must still read as the empty text: not a hit for a word it
// holds, not counted by the paging, and an empty text where every paragraph matches.
TEST_F(Search, AuthenticTextThatIsNotUtf8ReadsAsEmpty)
{
    sql(novels(), "INSERT INTO paragraphs (chapter_id, paragraph_number, text) VALUES (?1, 1, ?2)", m_chapter,
        foreign_stored("needle \xC0 here"));
    m_number = 1;
    auto first = paragraph("needle one");
    auto second = paragraph("needle two");

    EXPECT_EQ(ids_of(words("needle"), "paragraph_id"), (std::vector { first, second }));
    EXPECT_EQ(ids_of(words("needle", 1, 1), "paragraph_id"), (std::vector { second }));
    EXPECT_EQ(ids_of(phrase("needle"), "paragraph_id"), (std::vector { first, second }));
    auto every = phrase("", 1);
    ASSERT_EQ(every.size(), 1u);
    EXPECT_EQ(every[0]["text"], "");
    EXPECT_EQ(every[0]["occurrences"], 0);
}

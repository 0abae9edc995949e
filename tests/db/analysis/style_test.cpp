/*
 * Checks how single Arabic words are assigned to a grammatical person and how those markers become
 * percentages per paragraph and per chapter. The first test trims a word and then classifies it;
 * the second feeds whole chapters through style_of_chapters and to_json. Words that give no person
 * do not count towards the total the shares are taken from.
 */
#include "db/analysis/style.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace varno::db;

TEST(NarrativePerson, Classification)
{
    using P = std::optional<Person>;
    struct Case { char const* word; P expected; };
    Case const cases[] = {
        { "أنتم،", Person::Mukhatab },      // the Arabic comma is trimmed
        { "«هو", std::nullopt },            // an opening quote stays
        { "هو»", Person::Ghaib },
        { "أنا", Person::Mutakallim },
        { "أنتِ", Person::Mukhatab },
        { "أنتَ", std::nullopt },           // another mark than the listed one
        { "كتابه", Person::Ghaib },
        { "كتابهم", Person::Ghaib },
        { "درسكما", Person::Mukhatab },
        { "لي", Person::Mutakallim },
        { "بيتنا", Person::Mutakallim },
        { "الكتاب", std::nullopt },
        { "الذي", std::nullopt },
        { "في", std::nullopt },
        { "ملك", std::nullopt },
        { "وجه", std::nullopt },
        { "كما", std::nullopt },
        { "مالك", Person::Mukhatab },
        { "ضربني!؟", Person::Mutakallim },
        { "ه", std::nullopt },              // under four bytes
        { "he", std::nullopt },
        { "كتابهم,", std::nullopt },        // the Latin comma is not trimmed
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.word);
        // Trimming has to come first: the classifier then sees the word without its closing marks,
        // as in the first row, whose Arabic comma is gone by then.
        EXPECT_EQ(classify_person(trim_trailing_person_punctuation(c.word)), c.expected);
    }
}

TEST(NarrativePerson, PercentagesAndChapterSums)
{
    std::vector<ChapterParagraphs> chapters {
        { { 5, 3, "" }, { { 1, 1, "أنا قلت: هو وهم." }, { 2, 2, "" }, { 3, 2, "The end." } } },
        { { 6, 4, "الأخير" }, {} },
        { { 7, 5, "" }, { { 4, 1, "أنا نحن هو" }, { 5, 2, "أنت" } } },
    };
    auto json = to_json(style_of_chapters(chapters));
    ASSERT_EQ(json.size(), 3u);

    auto const& first = json[0];
    // The title is empty, so a label with chapter number 3 replaces it; the id, 5, is not used.
    EXPECT_EQ(first["title"], "الفصل 3");
    EXPECT_EQ(first["chapter_id"], 5);
    // Three markers, one in the first person and two in the third: 1 / 3 = 33.3 and 2 / 3 = 66.7.
    EXPECT_EQ(first["paragraphs"][0].dump(),
        R"({"ghaib":66.7,"mukhatab":0.0,"mutakallim":33.3,"para_number":1,"total_markers":3})");
    EXPECT_EQ(first["paragraphs"][1]["total_markers"], 0);
    // With no markers the shares must be 0.0, not the result of a division by zero.
    EXPECT_EQ(first["paragraphs"][1]["mutakallim"].dump(), "0.0");
    // The other two paragraphs add no markers, so the chapter repeats the first one's shares.
    EXPECT_EQ(first["mutakallim"], 33.3);
    EXPECT_EQ(first["ghaib"], 66.7);

    EXPECT_EQ(json[1].dump(), R"({"chapter_id":6,"chapter_number":4,"ghaib":0.0,"mukhatab":0.0,)"
                              R"("mutakallim":0.0,"paragraphs":[],"title":"الأخير","total_markers":0})");

    // Chapter shares come from the summed counts (2, 1, 1 of 4), not from paragraph shares.
    EXPECT_EQ(json[2]["mutakallim"], 50.0);
    EXPECT_EQ(json[2]["ghaib"], 25.0);
    // Averaging the paragraph shares, 0 and 100, would give 50.0 here; the counts give 1 / 4.
    EXPECT_EQ(json[2]["mukhatab"], 25.0);
    EXPECT_EQ(json[2]["total_markers"], 4);
}

/*
 * Pins the numbers of the pacing analysis for one sentence, for a text and for a list of chapters,
 * then the JSON built from the chapters. Averages are rounded to one decimal per text and again
 * per chapter, so a chapter's value depends on figures that are already rounded.
 */
#include "db/analysis/pacing.h"

#include <gtest/gtest.h>

using namespace varno::db;

TEST(Pacing, AverageSentenceLength)
{
    struct Case { char const* text; double expected; };
    Case const cases[] = {
        { "Hello world. How are you?", 2.5 },
        { "one, two, three", 1.0 },
        { "a...b\u2026c\n\rd", 1.0 },               // each run cuts once
        { "...a b c...", 3.0 },                     // no empty sentence at either end
        { "one two three four", 4.0 },              // no separator: one sentence
        { "كَتَبَ وَلد", 2.4 },                       // two words, four marks
        { "كتب ولد", 2.0 },
        { "a; b c: d e f؟ g h؛ i، j", 1.7 },        // 1, 2, 3, 2, 1, 1 words
        { "", 0.0 },
        { " .. \n \t ", 0.0 },
        { "a b. c d e. f", 2.0 },
        { "a b. c", 1.5 },
        { "a b c. d e f g. h i", 3.0 },
        { "a. b c. d e f g h i j k l m n", 4.7 },    // 14 / 3 = 4.666…
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(average_sentence_length(c.text), c.expected);
    }
    // This value is not rounded: one word plus 0.1 for each of its two marks, 1 + 2 * 0.1 = 1.2.
    // Such a sum need not equal the literal bit for bit, hence the tolerance.
    EXPECT_NEAR(sentence_length("قَالَ"), 1.2, 1e-9);
}

TEST(Pacing, ChapterAverageSkipsParagraphsWithoutSentences)
{
    // The "..." paragraph has no sentence, so the first chapter averages 2.5 / 1, not 2.5 / 2 =
    // 1.25.
    std::vector<ChapterParagraphs> chapters {
        { { 1, 7, "" }, { { 1, 1, "Hello world. How are you?" }, { 2, 2, "..." } } },
        { { 2, 8, "ثامن" }, {} },
        { { 3, 9, "" }, { { 3, 1, "a b." }, { 4, 2, "a b c d." }, { 5, 3, "a b c d e." } } },
    };
    auto pacing = pacing_of_chapters(chapters);
    ASSERT_EQ(pacing.size(), 3u);
    EXPECT_DOUBLE_EQ(pacing[0].avg, 2.5);
    EXPECT_DOUBLE_EQ(pacing[1].avg, 0.0);
    EXPECT_DOUBLE_EQ(pacing[2].avg, 3.7);   // 11 / 3 from the rounded paragraph values
    auto json = to_json(pacing);
    // The skipped paragraph keeps its row with 0.0, and the empty title becomes a label made from
    // chapter number 7, not from id 1.
    EXPECT_EQ(json[0].dump(), R"({"avg":2.5,"chapter_id":1,"chapter_number":7,"paragraphs":[)"
                              R"({"avg_sentence_len":2.5,"para_number":1},{"avg_sentence_len":0.0,"para_number":2}],)"
                              R"("title":"الفصل 7"})");
    EXPECT_EQ(json[1]["paragraphs"].dump(), "[]");
    EXPECT_EQ(json[1]["avg"].dump(), "0.0");
}

/*
 * Checks the word-variety measures, first as plain functions and then through the reports built on
 * them. zipf_deviation, tfidf_weight and moving_average_ttr are given small inputs whose rounded
 * results can be worked out by hand. language_of_chapters and language_of_paragraphs then run on
 * made-up chapters, where word limits, stop words and the choice of comparison texts matter, and
 * to_json fixes the output form. The expected scores are rounded values, which is why they can be
 * compared so closely.
 */
#include "db/analysis/language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varno::db;

namespace {

std::vector<std::uint64_t> repeated(std::uint64_t count, std::size_t times)
{
    return std::vector<std::uint64_t>(times, count);
}

// `distinct` different words, each `times` times, as one text.
std::string words_text(std::size_t distinct, std::size_t times, std::string const& prefix = "w")
{
    // Goes through the whole word list once per repetition, so words_text(2, 2) gives "w0 w1 w0 w1
    // " and the first word stays the first to appear.
    std::string text;
    for (std::size_t t = 0; t < times; ++t)
        for (std::size_t i = 0; i < distinct; ++i)
            text += prefix + std::to_string(i) + " ";
    return text;
}

std::vector<std::string> words(std::string const& text)
{
    std::vector<std::string> out;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
    }
    return out;
}

}

TEST(LexicalDiversity, ZipfDeviation)
{
    struct Case { std::vector<std::uint64_t> counts; ZipfForm form; double score; char const* label; };
    // The chapter scores fit this rule: sort the counts downwards, expect top / rank, average
    // |ln(count / expected)|, divide by 3, multiply by 100 and cap at 100. For { 3, 3, 3 } the
    // logarithms are 0, 0.693 and 1.099, their mean 0.597, the score 19.9. The paragraph form
    // raises expected counts below 1 to 1, which takes 30 single words from 83.0 to 0.
    Case const cases[] = {
        { { 4, 2 }, ZipfForm::Chapter, 0.0, "طبيعي" },
        { { 3, 3, 3 }, ZipfForm::Chapter, 19.9, "طبيعي" },
        { repeated(1, 10), ZipfForm::Chapter, 50.3, "تكرار ملحوظ" },
        { repeated(1, 100), ZipfForm::Chapter, 100.0, "خلل في التنويع" },
        { repeated(1, 30), ZipfForm::Chapter, 83.0, "خلل في التنويع" },
        { repeated(3, 10), ZipfForm::Chapter, 50.3, "تكرار ملحوظ" },
        { repeated(1, 14), ZipfForm::Chapter, 60.0, "خلل في التنويع" },      // 59.98 rounds up
        { { 1, 11, 11, 11, 11, 11 }, ZipfForm::Chapter, 30.0, "تكرار ملحوظ" }, // 29.96, unsorted
        { { 7 }, ZipfForm::Chapter, 0.0, "طبيعي" },
        { {}, ZipfForm::Chapter, 0.0, "طبيعي" },
        { repeated(1, 30), ZipfForm::Paragraph, 0.0, "طبيعي" },
        { repeated(3, 10), ZipfForm::Paragraph, 31.6, "تكرار ملحوظ" },
        { repeated(10, 3), ZipfForm::Paragraph, 19.9, "طبيعي" },
        { { 30 }, ZipfForm::Paragraph, 0.0, "طبيعي" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.counts) + (c.form == ZipfForm::Paragraph ? " paragraph" : " chapter"));
        auto score = zipf_deviation(c.counts, c.form);
        EXPECT_DOUBLE_EQ(score, c.score);
        EXPECT_EQ(zipf_label(score), c.label);
    }
}

TEST(LexicalDiversity, TfidfWeight)
{
    struct Case { std::uint64_t count, total, documents, df; std::optional<double> weight; };
    // The weights follow count / total × (ln((documents + 1) / (df + 1)) + 1), rounded to four
    // places: 3 / 10 × (ln(5 / 2) + 1) = 0.5749. A total of 0 gives no weight, and so does a
    // weight that rounds to 0.
    Case const cases[] = {
        { 3, 10, 1, 1, 0.3 },
        { 3, 10, 4, 1, 0.5749 },
        { 2, 10, 2, 1, 0.2811 },
        { 2, 10, 2, 2, 0.2 },
        { 1, 100000, 1, 1, std::nullopt },   // rounds to 0
        { 1, 20000, 1, 1, 0.0001 },          // 0.00005 rounds half away from zero
        { 1, 0, 1, 1, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + "/" + std::to_string(c.total) + " N " + std::to_string(c.documents));
        auto weight = tfidf_weight(c.count, c.total, c.documents, c.df);
        ASSERT_EQ(weight.has_value(), c.weight.has_value());
        if (weight) {
            EXPECT_DOUBLE_EQ(*weight, *c.weight);
        }
    }
}

TEST(LexicalDiversity, MovingAverageTtr)
{
    struct Case { std::vector<std::string> words; std::size_t window; double ttr; char const* label; };
    auto sixty_of_eighty = words(words_text(60, 1) + words_text(20, 1));
    // The first case has the windows a b a, b a b and a b c, with 2/3, 2/3 and 3/3 distinct words,
    // a mean of 0.778. A text shorter than the window is taken as one piece: 60 distinct of 80
    // words is 0.75.
    Case const cases[] = {
        { { "a", "b", "a", "b", "c" }, 3, 0.778, "طبيعي" },
        { words(words_text(150, 1)), 100, 1.0, "طبيعي" },
        { sixty_of_eighty, 100, 0.75, "طبيعي" },
        { words(words_text(5, 2)), 100, 0.5, "خلل في التنويع" },
        { words(words_text(3, 1) + words_text(2, 1)), 100, 0.6, "تكرار ملحوظ" },
        { {}, 100, 0.0, "خلل في التنويع" },
        { { "a", "a", "a" }, 3, 0.333, "خلل في التنويع" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.words.size());
        auto ttr = moving_average_ttr(c.words, c.window);
        EXPECT_DOUBLE_EQ(ttr, c.ttr);
        EXPECT_EQ(ttr_label(ttr), c.label);
    }
}

TEST(LexicalDiversity, Chapters)
{
    std::vector<ChapterParagraphs> chapters {
        // "zeta" 3 of 10 words and in no other of the 4 chapters: 0.5749.
        { { 11, 1, "" }, { { 1, 1, "zeta zeta zeta the the of" }, { 2, 2, "alpha beta gamma delta" } } },
        { { 12, 2, "ثاني" }, { { 3, 1, "alpha beta gamma delta the" } } },
        { { 13, 3, "" }, { { 4, 1, "the of and in في مِن من" } } },   // stop words once normalised
        { { 14, 4, "" }, {} },
    };
    auto result = language_of_chapters(chapters);
    ASSERT_EQ(result.size(), 4u);
    ASSERT_FALSE(result[0].tfidf.empty());
    EXPECT_EQ(result[0].tfidf[0].word, "zeta");
    EXPECT_DOUBLE_EQ(result[0].tfidf[0].score, 0.5749);
    // The stop words are left out of the list but still count in the ten words; zeta and the four
    // words of the second paragraph remain.
    EXPECT_EQ(result[0].tfidf.size(), 5u);
    EXPECT_EQ(result[0].tfidf[1].word, "alpha");   // equal weights keep first occurrence
    EXPECT_TRUE(result[2].tfidf.empty());
    EXPECT_GT(result[2].ttr.score, 0.0);

    auto json = to_json(result);
    EXPECT_EQ(json[0]["title"], "الفصل 1");
    // An empty chapter gets empty labels, not the label that a score of 0 would earn.
    EXPECT_EQ(json[3].dump(), R"({"id":14,"number":4,"tfidf":[],"title":"الفصل 4",)"
                              R"("ttr":{"label":"","score":0.0},"zipf":{"label":"","score":0.0}})");
    EXPECT_EQ(json[1]["tfidf"][0].dump(), R"({"score":0.3022,"word":"alpha"})");   // 1/5 × (ln 5/3 + 1)
}

TEST(LexicalDiversity, TfidfWordIsTheNormalisedForm)
{
    std::vector<ChapterParagraphs> chapters { { { 1, 1, "" }, { { 1, 1, "كَتَبَ كتب قلم" } } } };
    auto result = language_of_chapters(chapters);
    ASSERT_FALSE(result[0].tfidf.empty());
    EXPECT_EQ(result[0].tfidf[0].word, "كتب");
    // Both spellings fall together: 2 of 3 words in the only chapter, so the logarithm is 0 and
    // the weight 2 / 3.
    EXPECT_DOUBLE_EQ(result[0].tfidf[0].score, 0.6667);
}

TEST(LexicalDiversity, ParagraphThresholds)
{
    struct Case { std::size_t words; bool tfidf_short, too_short; double mattr; };
    // The limits are inclusive: 10 words are enough for tfidf_word, and 30 for too_short to turn
    // false. mattr is computed below 30 words as well.
    Case const cases[] = {
        { 0, true, true, 0.0 },
        { 9, true, true, 1.0 },
        { 10, false, true, 1.0 },
        { 29, false, true, 1.0 },
        { 30, false, false, 1.0 },
        { 31, false, false, 1.0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.words);
        std::vector<ChapterParagraphs> chapters { { { 1, 1, "" }, { { 1, 1, words_text(c.words, 1) } } } };
        auto result = language_of_paragraphs(chapters);
        auto const& p = result[0].paragraphs[0];
        EXPECT_EQ(p.word_count, c.words);
        EXPECT_EQ(p.tfidf_short, c.tfidf_short);
        EXPECT_EQ(p.too_short, c.too_short);
        EXPECT_DOUBLE_EQ(p.mattr, c.mattr);
        EXPECT_EQ(p.tfidf_word.empty(), c.tfidf_short);
        EXPECT_DOUBLE_EQ(p.zipf_score, 0.0);   // all different: expected counts raised to 1
    }

    // 31 words "a b a b ..." : two windows of 30 with 2 distinct each.
    std::string alternating;
    for (int i = 0; i < 31; ++i)
        alternating += i % 2 ? "b " : "a ";
    std::vector<ChapterParagraphs> chapters { { { 1, 1, "" }, { { 1, 1, alternating } } } };
    EXPECT_DOUBLE_EQ(language_of_paragraphs(chapters)[0].paragraphs[0].mattr, 0.067);
}

TEST(LexicalDiversity, ParagraphTfidfAndZipf)
{
    std::vector<ChapterParagraphs> chapters {
        { { 1, 1, "" }, { { 1, 1, "star star a b c d e f g h" }, { 2, 2, "x y" } } },
        { { 2, 2, "" }, { { 3, 1, "star star a b c d e f g h" }, { 4, 2, "star" } } },
        { { 3, 3, "" }, {
            { 5, 1, "the the of of in in on on to to and" },     // only stop words
            { 6, 2, words_text(10, 3, "k") },                    // 30 words, ten each three times
            { 7, 3, "" },
        } },
        { { 4, 4, "" }, {} },
    };
    auto result = language_of_paragraphs(chapters);
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result[0].paragraphs[0].tfidf_word, "star");
    // The comparison texts are the paragraphs of the same chapter, and short ones count. Here star
    // is in 1 of 2 paragraphs: 2 / 10 × (ln(3 / 2) + 1) = 0.2811. In the second chapter it is in
    // both, so the logarithm is 0 and 0.2 is left.
    EXPECT_DOUBLE_EQ(result[0].paragraphs[0].tfidf_score, 0.2811);
    EXPECT_EQ(result[1].paragraphs[0].tfidf_word, "star");
    EXPECT_DOUBLE_EQ(result[1].paragraphs[0].tfidf_score, 0.2);
    auto const& p = result[2].paragraphs;
    EXPECT_EQ(p[1].tfidf_word, "k0");   // equal weights: the first visited stays
    EXPECT_DOUBLE_EQ(p[1].zipf_score, 31.6);
    EXPECT_FALSE(p[1].too_short);
    EXPECT_DOUBLE_EQ(p[1].mattr, 0.333);
    EXPECT_TRUE(result[3].paragraphs.empty());

    auto json = to_json(result);
    EXPECT_EQ(json[3].dump(), R"({"chapter_id":4,"chapter_number":4,"paragraphs":[],"title":"الفصل 4"})");
    // Eleven words pass the limit of 10, so tfidf_short is false, and tfidf_word is empty only
    // because stop words are skipped. Six distinct words of 11 give the mattr of 0.545.
    EXPECT_EQ(json[2]["paragraphs"][0].dump(),
        R"({"mattr":0.545,"para_number":1,"tfidf_score":0.0,"tfidf_short":false,"tfidf_word":"",)"
        R"("too_short":true,"word_count":11,"zipf_score":0.0})");
    EXPECT_EQ(json[2]["paragraphs"][2].dump(),
        R"({"mattr":0.0,"para_number":3,"tfidf_score":0.0,"tfidf_short":true,"tfidf_word":"",)"
        R"("too_short":true,"word_count":0,"zipf_score":0.0})");
}

/*
 * Checks that group_by_chapter, build_novel_analysis and to_json together turn chapter and
 * paragraph rows into the expected totals, titles and repeated phrases. Rows are first gathered by
 * chapter, the totals then come from those groups, and chapter_text joins a chapter's paragraphs
 * for phrase counting.
 */
#include "db/analysis/novel_analysis.h"

#include <gtest/gtest.h>

using namespace varno::db;

TEST(NovelAnalysis, CountsTitlesAndTheJoinedText)
{
    std::vector<ChapterRow> rows { { 10, 1, "البداية" }, { 11, 3, "" }, { 12, 4, "   " } };
    std::vector<NovelParagraph> paragraphs {
        { 10, 1, 100, 1, "one two" }, { 10, 1, 101, 2, "three" },
        { 11, 3, 102, 1, "" }, { 11, 3, 103, 2, "don't كَتَبَ. red fox runs" },
        { 99, 9, 104, 1, "red fox runs" },      // chapter not in the list: left out
        { 12, 4, 105, 1, "red fox runs two three" },
    };
    auto analysis = build_novel_analysis(7, "رواية", group_by_chapter(rows, paragraphs));
    auto json = to_json(analysis);

    // The apostrophe splits don't in two, which makes six words in chapter 3. An empty title is
    // replaced, one of spaces is kept.
    EXPECT_EQ(json["chapters"].dump(),
        R"([{"id":10,"number":1,"paragraph_count":2,"title":"البداية","word_count":3},)"
        R"({"id":11,"number":3,"paragraph_count":2,"title":"الفصل 3","word_count":6},)"
        R"({"id":12,"number":4,"paragraph_count":1,"title":"   ","word_count":5}])");
    EXPECT_EQ(json["novel_id"], 7);
    EXPECT_EQ(json["novel_title"], "رواية");
    EXPECT_EQ(json["chapter_count"], 3);
    EXPECT_EQ(json["paragraph_count"], 5);
    EXPECT_EQ(json["word_count"], 14);
    // Once in each of two chapters: 2 in the novel; "two three" spans paragraphs and is not counted.
    EXPECT_EQ(json["repetition"]["3"].dump(), R"([{"count":2,"phrase":"red fox runs"}])");
    // "red fox" and "fox runs" also occur twice, but they are left out because the longer phrase
    // covers them.
    EXPECT_EQ(json["repetition"]["2"].dump(), "[]");

    // In one chapter's own analysis the phrase counts once.
    auto chapter = analyze_repetition(chapter_text({ { 103, 2, "don't كَتَبَ. red fox runs" } }));
    EXPECT_TRUE(chapter.repetition.three_word.empty());
}

TEST(NovelAnalysis, EmptyNovelAndEmptyChapters)
{
    auto empty = to_json(build_novel_analysis(3, "", {}));
    EXPECT_EQ(empty.dump(), R"({"branching":[],"chapter_count":0,"chapters":[],"novel_id":3,"novel_title":"",)"
                            R"("paragraph_count":0,"repetition":{"1":[],"2":[],"3":[]},"word_count":0})");

    auto chapters = group_by_chapter({ { 1, 1, "" }, { 2, 2, "" } }, {});
    auto json = to_json(build_novel_analysis(3, "t", chapters));
    EXPECT_EQ(json["chapters"][1].dump(), R"({"id":2,"number":2,"paragraph_count":0,"title":"الفصل 2","word_count":0})");
    EXPECT_EQ(chapter_text({}), "");
    // Paragraphs are joined with a full stop, which keeps a phrase from running across two of
    // them; the empty one still adds its own, hence two.
    EXPECT_EQ(chapter_text({ { 1, 1, "a" }, { 2, 2, "" }, { 3, 3, "b" } }), "a..b");
}

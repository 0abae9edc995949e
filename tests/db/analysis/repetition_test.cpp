#include "db/analysis/repetition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varno::db;

namespace {

// "phrase:count" entries joined by '|', so a whole list compares as one string.
std::string listed(std::vector<PhraseCount> const& entries)
{
    std::string out;
    for (auto const& entry : entries)
        out += (out.empty() ? "" : "|") + entry.phrase + ":" + std::to_string(entry.count);
    return out;
}

std::string followers(BranchingItem const& item)
{
    std::string out;
    for (auto const& follower : item.followers) {
        char pct[32];
        std::snprintf(pct, sizeof pct, "%.1f", follower.pct);
        out += (out.empty() ? "" : "|") + follower.word + ":" + std::to_string(follower.count) + ":" + pct;
    }
    return out;
}

std::string repeat(std::string const& sentence, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += sentence + ". ";
    return out;
}

}

TEST(Repetition, WorkedExample)
{
    auto result = analyze_repetition("the cat sat. the cat sat. the dog ran.");
    EXPECT_EQ(listed(result.repetition.three_word), "the cat sat:2");
    EXPECT_EQ(listed(result.repetition.two_word), "");     // covered by the three-word phrase
    EXPECT_EQ(listed(result.repetition.words), "");
    ASSERT_EQ(result.branching.size(), 1u);
    EXPECT_EQ(result.branching[0].word, "the");
    EXPECT_EQ(result.branching[0].total, 3u);
    EXPECT_EQ(followers(result.branching[0]), "cat:2:66.7|dog:1:33.3");
}

TEST(Repetition, PhraseTable)
{
    struct Case { char const* text; char const* one; char const* two; char const* three; };
    Case const cases[] = {
        { "", "", "", "" },
        { "... !! ؟ ، -- «»", "", "", "" },
        { "a b c. b c d", "", "b c:2", "" },                         // no window spans a sentence
        { "a b؟ a b؛ a b… a b", "", "a b:4", "" },                   // Arabic ? and ; and ellipsis end
        { "x y, x y، x y\nx y", "", "", "x y, x:3|y, x y:3" },        // commas and line breaks do not
        { "yes, he said. yes, he said", "", "", "yes, he said:2" },   // first form, inner comma kept
        { "«قال» الرجلُ. قال الرجل", "", "قال» الرجل:2", "" },        // outer « trimmed, inner » kept
        { "كَتَبَ زيد. كتب زيد.", "", "كتب زيد:2", "" },
        { "The cat. the cat", "", "", "" },                           // case makes two phrases
        { "w. w. w. w.", "", "", "" },                                // four times: not listed
        { "w. w. w. w. w!", "w:5", "", "" },
        { "w. w. w. w. w. w v. w v", "", "w v:2", "" },               // a word of a reported phrase
        // The pair occurs 10 times but starts a repeated three-word phrase.
        { "p q r. p q r. p q. p q. p q. p q. p q. p q. p q. p q", "", "", "p q r:2" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = analyze_repetition(c.text);
        EXPECT_EQ(listed(result.repetition.words), c.one);
        EXPECT_EQ(listed(result.repetition.two_word), c.two);
        EXPECT_EQ(listed(result.repetition.three_word), c.three);
    }
}

TEST(Repetition, BranchingPercentages)
{
    struct Case { std::string text; std::uint64_t total; char const* followers; };
    Case const cases[] = {
        { "x y. x y. x z.", 3, "y:2:66.7|z:1:33.3" },
        { "x y. x y. x z. x. x. x. x. x.", 8, "y:2:25.0|z:1:12.5" },   // sentence ends count in total
        { "x y. x y. x z. x. x. x.", 6, "y:2:33.3|z:1:16.7" },
        // Six followers: ties keep first occurrence and only five stay.
        { "x y. x y. x a. x b. x c. x d. x e.", 7, "y:2:28.6|a:1:14.3|b:1:14.3|c:1:14.3|d:1:14.3" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = analyze_repetition(c.text);
        ASSERT_EQ(result.branching.size(), 1u);
        EXPECT_EQ(result.branching[0].word, "x");
        EXPECT_EQ(result.branching[0].total, c.total);
        EXPECT_EQ(followers(result.branching[0]), c.followers);
    }
    // Always followed by the same word: no item.
    EXPECT_TRUE(analyze_repetition("x y. x y. x y.").branching.empty());
}

TEST(Repetition, CutsKeepFirstOccurrenceAmongEqualCounts)
{
    // 35 repeated three-word phrases, 35 reported two-word phrases, 55 words seen 5 times.
    std::string text;
    for (int i = 0; i < 35; ++i)
        text += repeat("t" + std::to_string(i) + " u" + std::to_string(i) + " v" + std::to_string(i), 2);
    for (int i = 0; i < 35; ++i)
        text += repeat("p" + std::to_string(i) + " q" + std::to_string(i), 2);
    for (int i = 0; i < 55; ++i)
        text += repeat("w" + std::to_string(i), 5);
    text += repeat("t34", 5);   // a word of a phrase cut from the list is still no single word

    auto result = analyze_repetition(text);
    auto const& repetition = result.repetition;
    ASSERT_EQ(repetition.three_word.size(), 30u);
    ASSERT_EQ(repetition.two_word.size(), 30u);
    ASSERT_EQ(repetition.words.size(), 50u);
    EXPECT_EQ(repetition.three_word.front().phrase, "t0 u0 v0");
    EXPECT_EQ(repetition.three_word.back().phrase, "t29 u29 v29");
    EXPECT_EQ(repetition.two_word.front().phrase, "p0 q0");
    EXPECT_EQ(repetition.words.front().phrase, "w0");
    EXPECT_EQ(repetition.words.back().phrase, "w49");
    ASSERT_EQ(result.branching.size(), 0u);   // every candidate has one follower only

    auto again = analyze_repetition(text);
    EXPECT_EQ(to_json(again).dump(), to_json(result).dump());
}

TEST(Repetition, BranchingCutAtThirtyByTotal)
{
    // 32 candidates with two followers each; candidate i occurs 3 + i times.
    std::string text;
    for (int i = 0; i < 32; ++i) {
        auto word = "c" + std::to_string(i);
        text += repeat(word + " a", 2) + repeat(word + " b", 1) + repeat(word, i);
    }
    auto result = analyze_repetition(text);
    ASSERT_EQ(result.branching.size(), 30u);
    EXPECT_EQ(result.branching.front().word, "c31");
    EXPECT_EQ(result.branching.front().total, 34u);
    EXPECT_EQ(result.branching.back().word, "c2");
}

TEST(Repetition, JsonShape)
{
    auto json = to_json(analyze_repetition("the cat sat. the cat sat. the dog ran."));
    EXPECT_EQ(json.dump(),
        R"({"branching":[{"followers":[{"count":2,"pct":66.7,"word":"cat"},{"count":1,"pct":33.3,"word":"dog"}],)"
        R"("total":3,"word":"the"}],"repetition":{"1":[],"2":[],"3":[{"count":2,"phrase":"the cat sat"}]}})");
}

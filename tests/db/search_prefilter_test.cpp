#include "common/utf8.h"
#include "db/search_form.h"
#include "db/search_prefilter.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace varno::db;

namespace {

char32_t first_code_point(std::string const& text)
{
    std::size_t at = 0;
    return varno::next_code_point_or_fffd(text, at);
}

}

// The filter knows every stored character whose form starts with an ASCII letter or is an
// Arabic one: the letter itself, its capital, the Kelvin sign and the capital I with dot.
TEST(SearchPrefilter, KnowsEveryCharacterThatFoldsIntoAPairCharacter)
{
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::string const form = search_form(varno::utf8_of(c));
        if (form.empty())
            continue;
        char32_t const first = first_code_point(form);
        if (first >= 'a' && first <= 'z') {
            bool const known = c == first || c == first - 'a' + 'A' || (first == 'k' && c == 0x212A)
                || (first == 'i' && c == 0x0130);
            ASSERT_TRUE(known) << std::hex << static_cast<std::uint32_t>(c);
        }
        if ((first < 0x80 && !(first >= 'a' && first <= 'z')) || (first >= 0x0600 && first <= 0x06FF)) {
            ASSERT_EQ(c, first) << std::hex << static_cast<std::uint32_t>(c);
        }
    }
}

// Never rules out a text whose form holds the needle, and does rule texts out.
TEST(SearchPrefilter, NeverRulesOutAMatch)
{
    std::vector<std::string> const pool = { "ك", "ت", "ا", "ب", "ل", "\u064E", "\u0651", "\u0640", "\u0670", "\u0654",
        " ", "K", "k", "\u212A", "I", "i", "\u0130", "N", "n", "Σ", "é", ".", "\u2014", "\u0661", "\u06D4", "ـ" };
    std::mt19937 random(777);
    int ruled_out = 0;
    for (int round = 0; round < 40000; ++round) {
        std::string text;
        // Short texts, and texts long enough for the 32-byte blocks and the bytes after them.
        int const length = static_cast<int>(random() % (round % 4 ? 24 : 90));
        for (int i = 0; i < length; ++i)
            text += pool[random() % pool.size()];
        std::string const form = search_form(text);
        // Needles cut from this form (found) or from another random text (mostly not found).
        std::string source = form;
        if (round % 2) {
            source.clear();
            for (int i = 0; i < 6; ++i)
                source += pool[random() % pool.size()];
            source = search_form(source);
        }
        std::vector<std::size_t> starts;
        for (std::size_t at = 0; at < source.size(); ++at) {
            if ((static_cast<std::uint8_t>(source[at]) & 0xC0) != 0x80)
                starts.push_back(at);
        }
        starts.push_back(source.size());
        if (starts.size() < 2)
            continue;
        std::size_t const from = random() % (starts.size() - 1);
        std::size_t const to = from + 1 + random() % (starts.size() - 1 - from);
        std::string const needle = source.substr(starts[from], starts[to] - starts[from]);
        bool const holds = form.find(needle) != std::string::npos;
        bool const may = FormPrefilter(needle).may_hold(text);
        ASSERT_TRUE(may || !holds) << "text " << text << " needle " << needle;
        ruled_out += !may;
    }
    EXPECT_GT(ruled_out, 1000);
}

TEST(SearchPrefilter, PairAcrossMarksAndCase)
{
    struct Case { char const* text; char const* needle; bool may; };
    Case const cases[] = {
        { "كَتَبَ", "كتب", true },
        { "كـــتاب", "كتاب", true },
        { "The STORM", "storm", true },
        { "the stone", "storm", false },
        { "\u212Aing", "king", true },            // Kelvin sign
        { "X\u0130", "xi", true },                 // its form starts with i
        { "مدرسة", "كتب", false },
        { "anything", "x", true },                 // one character: no pair, no ruling
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.needle);
        EXPECT_EQ(FormPrefilter(c.needle).may_hold(c.text), c.may);
    }
}

// The pair at every place of texts from shorter than one 32-byte test to several: across the
// tests' boundaries, in the last test (which overlaps the one before) and in the last bytes
// after it. Without the pair, every length is ruled out.
TEST(SearchPrefilter, FindsThePairWhereverItStands)
{
    struct Case { std::string pair; std::string needle; };
    Case const cases[] = {
        { "lV", "silver" },                        // ASCII, a capital second
        { "l\xD9\x8Ev", "silver" },                // a mark between (U+064E)
        { "كت", "كتب" },                           // Arabic, two bytes each
        { "ك\xD9\x91ت", "كتب" },                   // a mark between (U+0651)
    };
    for (auto const& c : cases) {
        FormPrefilter const prefilter(c.needle);
        for (std::size_t size = 0; size <= 200; ++size) {
            std::string const filler(size, 'e');
            ASSERT_FALSE(prefilter.may_hold(filler)) << c.needle << " in " << size << " bytes";
            for (std::size_t at = 0; at <= size; ++at) {
                std::string text = filler;
                text.insert(at, c.pair);
                ASSERT_TRUE(prefilter.may_hold(text)) << c.needle << " at " << at << " of " << text.size();
            }
        }
    }
}

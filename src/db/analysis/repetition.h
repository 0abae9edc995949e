#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varno::db {

struct PhraseCount {
    std::string phrase;
    std::uint64_t count { 0 };
};

struct Follower {
    std::string word;
    std::uint64_t count { 0 };
    double pct { 0 };
};

struct BranchingItem {
    std::string word;
    std::uint64_t total { 0 };
    std::vector<Follower> followers;   // 2 to 5
};

struct RepetitionData {
    std::vector<PhraseCount> words;          // "1": at most 50
    std::vector<PhraseCount> two_word;       // "2": at most 30
    std::vector<PhraseCount> three_word;     // "3": at most 30
};

struct ChapterAnalysis {
    RepetitionData repetition;
    std::vector<BranchingItem> branching;    // at most 30
};

// Repeated one-, two- and three-word phrases of a text and the branching of the first words of
// repeated phrases. Sentences end at runs of . ! ? U+061F U+061B U+2026; no phrase spans two.
// Equal counts keep the order of first occurrence, so the result is the same on every call.
ChapterAnalysis analyze_repetition(std::string_view text);

nlohmann::json to_json(RepetitionData const& repetition);
nlohmann::json to_json(ChapterAnalysis const& analysis);

}

#pragma once

#include "db/analysis/chapters.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Narrative person: words that mark the first, second and third person, counted per paragraph
// and per chapter, and reported as shares of all marked words.
namespace varno::db {

enum class Person { Mutakallim, Ghaib, Mukhatab };

struct PersonCounts {
    std::uint64_t mutakallim { 0 };
    std::uint64_t ghaib { 0 };
    std::uint64_t mukhatab { 0 };

    std::uint64_t total() const { return mutakallim + ghaib + mukhatab; }
    void add(PersonCounts const& other);
};

struct ParagraphStyle {
    std::int64_t para_number { 0 };
    PersonCounts counts;
};

struct ChapterStyle {
    ChapterRow chapter;
    PersonCounts counts;                 // the sums of its paragraphs' counts
    std::vector<ParagraphStyle> paragraphs;
};

// The word without its run of trailing punctuation (Arabic comma, . ? U+061F ! : U+061B " '
// « » - ( ) [ ]). Leading and inner characters stay.
std::string_view trim_trailing_person_punctuation(std::string_view word);

// The person a trimmed word marks, if any. Comparisons are exact and lengths are in bytes.
std::optional<Person> classify_person(std::string_view word);

PersonCounts count_person_markers(std::string_view text);

std::vector<ChapterStyle> style_of_chapters(std::vector<ChapterParagraphs> const& chapters);

nlohmann::json to_json(std::vector<ChapterStyle> const& chapters);

}

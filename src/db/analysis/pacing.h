#pragma once

#include "db/analysis/chapters.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

// Pacing: the average sentence length of every paragraph, and per chapter the mean of its
// paragraphs that have sentences.
namespace varno::db {

struct ParagraphPacing {
    std::int64_t para_number { 0 };
    double avg_sentence_len { 0 };
};

struct ChapterPacing {
    ChapterRow chapter;
    std::vector<ParagraphPacing> paragraphs;
    double avg { 0 };
};

// Words of the sentence plus a tenth for every Arabic vowel mark (U+064B..U+0655, U+065F, U+0670).
double sentence_length(std::string_view sentence);

// Sentences end at runs of . ! ? , : ; U+061F U+2026 U+060C U+061B CR LF; pieces of white space
// only are no sentences. The mean length rounded to one decimal, 0 without sentences.
double average_sentence_length(std::string_view text);

std::vector<ChapterPacing> pacing_of_chapters(std::vector<ChapterParagraphs> const& chapters);

nlohmann::json to_json(std::vector<ChapterPacing> const& chapters);

}

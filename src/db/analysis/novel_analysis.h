#pragma once

#include "db/analysis/chapters.h"
#include "db/analysis/repetition.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace varno::db {

struct ChapterStats {
    std::int64_t id { 0 };
    std::int64_t number { 0 };
    std::string title;                  // the display title
    std::uint64_t paragraph_count { 0 };
    std::uint64_t word_count { 0 };
};

struct NovelAnalysis {
    std::int64_t novel_id { 0 };
    std::string novel_title;
    std::vector<ChapterStats> chapters;
    std::uint64_t paragraph_count { 0 };
    std::uint64_t word_count { 0 };
    ChapterAnalysis analysis;           // repetition and branching of the whole novel
};

// A chapter's paragraph texts joined with "." so that no phrase or word spans two paragraphs.
std::string chapter_text(std::vector<ParagraphText> const& paragraphs);

// Counts per chapter and the repetition analysis of the novel's text: every chapter's text,
// each preceded by ".".
NovelAnalysis build_novel_analysis(std::int64_t novel_id, std::string novel_title,
    std::vector<ChapterParagraphs> const& chapters);

nlohmann::json to_json(NovelAnalysis const& analysis);

}

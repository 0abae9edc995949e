#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// The plain inputs every novel measure works on: chapter rows and paragraph texts as the
// database reads them, so the measures themselves are pure and testable without a database.
namespace varno::db {

struct ChapterRow {
    std::int64_t id { 0 };
    std::int64_t chapter_number { 0 };
    std::string title;   // empty when the stored title is null or empty
};

struct ParagraphText {
    std::int64_t id { 0 };
    std::int64_t paragraph_number { 0 };
    std::string text;
};

// One paragraph of a novel-wide read, ordered by chapter number, then paragraph number.
struct NovelParagraph {
    std::int64_t chapter_id { 0 };
    std::int64_t chapter_number { 0 };
    std::int64_t id { 0 };
    std::int64_t paragraph_number { 0 };
    std::string text;
};

struct ChapterParagraphs {
    ChapterRow chapter;
    std::vector<ParagraphText> paragraphs;   // by paragraph number
};

// Gives every chapter of the list its paragraphs, in the order read; paragraphs of chapters that
// are not in the list are left out.
std::vector<ChapterParagraphs> group_by_chapter(std::vector<ChapterRow> chapters,
    std::vector<NovelParagraph> paragraphs);

// The title shown for a chapter: its own, or "الفصل " and its number when it has none.
// A title of blanks only is kept as it is.
std::string chapter_display_title(ChapterRow const& chapter);

// Rounds to the given number of decimals, halves away from zero (value × 10^places, std::round,
// ÷ 10^places). Results that are not finite become 0 so that no NaN or infinity reaches JSON.
inline double round_places(double value, int places)
{
    double scale = 1;
    for (int i = 0; i < places; ++i)
        scale *= 10;
    double rounded = std::round(value * scale) / scale;
    return std::isfinite(rounded) ? rounded : 0.0;
}

}

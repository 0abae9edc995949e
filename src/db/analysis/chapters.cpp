/*
 * Joins chapters and paragraphs in one pass over each: an index from chapter id to position in the
 * result lets a paragraph's text be moved into its chapter without searching the list.
 */
#include "db/analysis/chapters.h"

#include <unordered_map>

namespace varno::db {

std::vector<ChapterParagraphs> group_by_chapter(std::vector<ChapterRow> chapters,
    std::vector<NovelParagraph> paragraphs)
{
    std::vector<ChapterParagraphs> grouped;
    grouped.reserve(chapters.size());
    std::unordered_map<std::int64_t, std::size_t> index;
    for (auto& chapter : chapters) {
        // Taken before the push, the size is the position this chapter is about to get. If an id
        // repeats, the first entry keeps it and gathers the paragraphs; the later one stays in the
        // result with none.
        index.try_emplace(chapter.id, grouped.size());
        grouped.push_back(ChapterParagraphs { .chapter = std::move(chapter), .paragraphs = {} });
    }
    for (auto& paragraph : paragraphs) {
        auto it = index.find(paragraph.chapter_id);
        if (it == index.end())
            continue;
        grouped[it->second].paragraphs.push_back(ParagraphText { .id = paragraph.id,
            .paragraph_number = paragraph.paragraph_number, .text = std::move(paragraph.text) });
    }
    return grouped;
}

std::string chapter_display_title(ChapterRow const& chapter)
{
    if (!chapter.title.empty())
        return chapter.title;
    return "الفصل " + std::to_string(chapter.chapter_number);
}

}

/*
 * Builds the report on a whole novel: one pass over the grouped chapters fills the counts per
 * chapter, adds them to the totals and gathers all text into one string. The repetition analysis
 * then runs once over that string, so it also finds phrases repeated across chapters.
 */
#include "db/analysis/novel_analysis.h"

#include "db/analysis/text.h"

namespace varno::db {

// Paragraphs "a b" and "c" give "a b.c"; the repetition analysis ends a sentence at the full stop
// even without a blank after it.
std::string chapter_text(std::vector<ParagraphText> const& paragraphs)
{
    std::string text;
    for (auto const& paragraph : paragraphs) {
        if (&paragraph != &paragraphs.front())
            text += '.';
        text += paragraph.text;
    }
    return text;
}

NovelAnalysis build_novel_analysis(std::int64_t novel_id, std::string novel_title,
    std::vector<ChapterParagraphs> const& chapters)
{
    NovelAnalysis result;
    result.novel_id = novel_id;
    result.novel_title = std::move(novel_title);
    std::string novel_text;
    for (auto const& chapter : chapters) {
        auto text = chapter_text(chapter.paragraphs);
        ChapterStats stats { .id = chapter.chapter.id, .number = chapter.chapter.chapter_number,
            .title = chapter_display_title(chapter.chapter), .paragraph_count = chapter.paragraphs.size(),
            .word_count = count_words(text) };
        result.paragraph_count += stats.paragraph_count;
        result.word_count += stats.word_count;
        result.chapters.push_back(std::move(stats));
        // Separates this chapter from the previous one; the leading stop before the first chapter
        // adds no sentence.
        novel_text += '.';
        novel_text += text;
    }
    result.analysis = analyze_repetition(novel_text);
    return result;
}

nlohmann::json to_json(NovelAnalysis const& analysis)
{
    auto chapters = nlohmann::json::array();
    for (auto const& chapter : analysis.chapters)
        chapters.push_back({ { "id", chapter.id }, { "number", chapter.number }, { "title", chapter.title },
            { "paragraph_count", chapter.paragraph_count }, { "word_count", chapter.word_count } });
    // The repetition object is the base, so its repetition and branching keys stand beside those
    // added below.
    auto json = to_json(analysis.analysis);
    json["novel_id"] = analysis.novel_id;
    json["novel_title"] = analysis.novel_title;
    json["chapter_count"] = analysis.chapters.size();
    json["paragraph_count"] = analysis.paragraph_count;
    json["word_count"] = analysis.word_count;
    json["chapters"] = std::move(chapters);
    return json;
}

}

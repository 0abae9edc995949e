/*
 * Measures sentence length by walking over code points, without copying any text. A paragraph is
 * cut into pieces at separators, each piece with content is measured, and the mean is rounded; a
 * chapter's average is the mean of those rounded paragraph values, not of all its sentences.
 */
#include "db/analysis/pacing.h"

#include "common/utf8.h"
#include "common/white_space.h"

#include "db/analysis/text.h"


namespace varno::db {

namespace {

// Commas, colons and line ends cut as well, so the pieces are often clauses, and a number such as
// 3.5 is split in two.
bool is_sentence_separator(UChar32 c)
{
    switch (c) {
    case '.': case '!': case '?': case ',': case ':': case 0x061F: case 0x2026: case 0x060C:
    case 0x061B: case ';': case '\r': case '\n':
        return true;
    default:
        return false;
    }
}

bool is_vowel_mark(UChar32 c)
{
    return (c >= 0x064B && c <= 0x0655) || c == 0x065F || c == 0x0670;
}

// Words are counted here without building them; the same runs tokenize_words finds.
double measure(std::string_view sentence)
{
    // A word is counted where a run of word characters begins, and a negative code point ends the
    // run. Three words with two vowel marks measure 3.2.
    std::size_t offset = 0;
    std::uint64_t words = 0;
    std::uint64_t marks = 0;
    bool in_word = false;
    while (offset < sentence.size()) {
        auto c = next_code_point(sentence, offset);
        bool word = c >= 0 && is_word_character(static_cast<char32_t>(c));
        if (word && !in_word)
            ++words;
        in_word = word;
        if (is_vowel_mark(c))
            ++marks;
    }
    return static_cast<double>(words) + 0.1 * static_cast<double>(marks);
}

}

double sentence_length(std::string_view sentence)
{
    return measure(sentence);
}

double average_sentence_length(std::string_view text)
{
    std::size_t offset = 0;
    std::size_t piece_start = 0;
    bool has_content = false;
    double sum = 0;
    std::uint64_t sentences = 0;
    // Pieces without content are passed over, so "a... b" has two sentences and not four.
    auto close_piece = [&](std::size_t end) {
        if (has_content) {
            sum += measure(text.substr(piece_start, end - piece_start));
            ++sentences;
        }
        has_content = false;
    };
    while (offset < text.size()) {
        auto start = offset;
        auto c = next_code_point(text, offset);
        if (c >= 0 && is_sentence_separator(c)) {
            close_piece(start);
            // The offset already lies behind the separator, so the separator belongs to neither
            // piece.
            piece_start = offset;
        } else if (c < 0 || !is_white_space(static_cast<char32_t>(c))) {
            // Anything but white space is content, undecodable bytes included. A piece with
            // neither word characters nor vowel marks therefore counts as a sentence of length 0
            // and lowers the mean.
            has_content = true;
        }
    }
    // The last piece has no separator after it and would be lost without this call.
    close_piece(text.size());
    if (sentences == 0)
        return 0.0;
    return round_places(sum / static_cast<double>(sentences), 1);
}

std::vector<ChapterPacing> pacing_of_chapters(std::vector<ChapterParagraphs> const& chapters)
{
    std::vector<ChapterPacing> result;
    result.reserve(chapters.size());
    for (auto const& chapter : chapters) {
        ChapterPacing pacing { .chapter = chapter.chapter, .paragraphs = {}, .avg = 0 };
        double sum = 0;
        std::uint64_t counted = 0;
        for (auto const& paragraph : chapter.paragraphs) {
            auto value = average_sentence_length(paragraph.text);
            pacing.paragraphs.push_back(ParagraphPacing { .para_number = paragraph.paragraph_number,
                .avg_sentence_len = value });
            // A paragraph of length 0 stays in the list but not in the mean: 4.0, 0 and 6.0
            // average 5.0.
            if (value > 0) {
                sum += value;
                ++counted;
            }
        }
        if (counted > 0)
            pacing.avg = round_places(sum / static_cast<double>(counted), 1);
        result.push_back(std::move(pacing));
    }
    return result;
}

nlohmann::json to_json(std::vector<ChapterPacing> const& chapters)
{
    auto array = nlohmann::json::array();
    for (auto const& chapter : chapters) {
        auto paragraphs = nlohmann::json::array();
        for (auto const& paragraph : chapter.paragraphs)
            paragraphs.push_back({ { "para_number", paragraph.para_number },
                { "avg_sentence_len", paragraph.avg_sentence_len } });
        array.push_back({ { "chapter_id", chapter.chapter.id },
            { "chapter_number", chapter.chapter.chapter_number },
            { "title", chapter_display_title(chapter.chapter) }, { "paragraphs", std::move(paragraphs) },
            { "avg", chapter.avg } });
    }
    return array;
}

}

#pragma once

#include "db/analysis/chapters.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Lexical diversity: TF-IDF, deviation from Zipf's law and the moving-average type-token ratio,
// per chapter (the novel's chapters as documents) and per paragraph (the chapter's paragraphs).
namespace varno::db {

// Words that never receive a TF-IDF weight; compared exactly.
bool is_tfidf_stop_word(std::string_view word);

// Mean type-token ratio over every run of `window` words (the plain ratio when there are no
// more words than the window), three decimals; 0 for no words.
double moving_average_ttr(std::vector<std::string> const& words, std::size_t window);

// count / total × (ln((N + 1) / (df + 1)) + 1), four decimals; none unless it rounds above 0.
std::optional<double> tfidf_weight(std::uint64_t count, std::uint64_t total, std::uint64_t documents,
    std::uint64_t document_frequency);

// Occurrence counts are sorted here; the chapter form takes logarithms as they are, the
// paragraph form raises counts and expected counts to at least 1 and is 0 below two distinct words.
enum class ZipfForm { Chapter, Paragraph };
double zipf_deviation(std::vector<std::uint64_t> counts, ZipfForm form);

// Verdicts on the rounded scores.
std::string zipf_label(double score);
std::string ttr_label(double score);

struct TfidfWord {
    std::string word;
    double score { 0 };
};

struct ScoreWithLabel {
    double score { 0 };
    std::string label;
};

struct ChapterLanguage {
    ChapterRow chapter;
    std::vector<TfidfWord> tfidf;   // at most five, highest first
    ScoreWithLabel zipf;
    ScoreWithLabel ttr;
};

struct ParagraphLanguage {
    std::int64_t para_number { 0 };
    std::uint64_t word_count { 0 };
    double mattr { 0 };
    double tfidf_score { 0 };
    std::string tfidf_word;
    bool tfidf_short { true };
    double zipf_score { 0 };
    bool too_short { true };
};

struct ChapterParagraphsLanguage {
    ChapterRow chapter;
    std::vector<ParagraphLanguage> paragraphs;
};

// Each chapter's text is its paragraphs joined by blanks, normalised, then tokenized.
std::vector<ChapterLanguage> language_of_chapters(std::vector<ChapterParagraphs> const& chapters);

std::vector<ChapterParagraphsLanguage> language_of_paragraphs(std::vector<ChapterParagraphs> const& chapters);

nlohmann::json to_json(std::vector<ChapterLanguage> const& chapters);
nlohmann::json to_json(std::vector<ChapterParagraphsLanguage> const& chapters);

}

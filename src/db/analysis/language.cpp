/*
 * Scores lexical diversity from word counts. Each text is normalised, tokenized and reduced to a
 * table of distinct words, counts and word ids, and the measures read that table instead of the
 * text. TF-IDF needs the document frequency over a whole group of texts, so both entry points
 * count every text of the group before they score the first one. The group is the novel for
 * chapters and a single chapter for paragraphs. The word vectors own the characters that the
 * tables and the frequency map view, so they must outlive both.
 */
#include "db/analysis/language.h"

#include "db/analysis/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace varno::db {

namespace {

constexpr std::size_t chapter_window = 100;
constexpr std::size_t paragraph_window = 30;
constexpr std::size_t tfidf_words_kept = 5;
// Below 10 words a paragraph gets no TF-IDF word and below 30 no Zipf score; the type-token ratio
// is computed at every length.
constexpr std::uint64_t paragraph_tfidf_minimum = 10;
constexpr std::uint64_t paragraph_zipf_minimum = 30;

constexpr char const* label_natural = "طبيعي";
constexpr char const* label_noticeable = "تكرار ملحوظ";
constexpr char const* label_flawed = "خلل في التنويع";

// Distinct words in order of first occurrence, with their counts. Views point into `words`.
struct WordCounts {
    // A short string can keep its characters inside the string object, so the viewed vector must
    // not grow or have its elements moved while these views are in use.
    std::vector<std::string_view> distinct;
    // Parallel to distinct: counts[i] belongs to distinct[i], is at least 1, and the sum of all
    // counts equals ids.size().
    std::vector<std::uint64_t> counts;
    std::vector<std::uint32_t> ids;   // the distinct index of every word, in text order
};

// For the words a b a the result is distinct {a, b}, counts {2, 1} and ids {0, 1, 0}. The argument
// must outlive the result, so a temporary must not be passed by a caller that keeps the views.
WordCounts count_words(std::vector<std::string> const& words)
{
    WordCounts result;
    std::unordered_map<std::string_view, std::uint32_t> index;
    index.reserve(words.size());
    result.ids.reserve(words.size());
    for (auto const& word : words) {
        // The id offered is the next free place in distinct; try_emplace ignores it for a known
        // word, so ids stay dense and can index both vectors.
        auto [it, inserted] = index.try_emplace(word, static_cast<std::uint32_t>(result.distinct.size()));
        if (inserted) {
            result.distinct.push_back(word);
            result.counts.push_back(0);
        }
        ++result.counts[it->second];
        result.ids.push_back(it->second);
    }
    return result;
}

// Slides one window over the ids and updates the distinct count at both ends, so the cost doesn't
// depend on the window size. Ids 0 0 1 with window 2 give ratios 0.5 and 1.0, mean 0.75. Every id
// must be below distinct_count because it indexes the occurrence table.
double moving_average_ttr(std::vector<std::uint32_t> const& ids, std::size_t distinct_count, std::size_t window)
{
    auto const n = ids.size();
    if (n == 0)
        return 0.0;
    // A window of 0 would divide by zero further down.
    window = std::max<std::size_t>(window, 1);
    // Leaving here also keeps the first fill from reading past the end and n - window + 1 from
    // wrapping around.
    if (n <= window)
        return round_places(static_cast<double>(distinct_count) / static_cast<double>(n), 3);
    std::vector<std::uint32_t> in_window(distinct_count, 0);
    std::size_t distinct = 0;
    // The post-increment compares the old count, so a word adds to distinct only when it enters a
    // window that did not hold it.
    for (std::size_t i = 0; i < window; ++i)
        distinct += in_window[ids[i]]++ == 0;
    double sum = static_cast<double>(distinct) / static_cast<double>(window);
    for (std::size_t start = 1; start + window <= n; ++start) {
        // The pre-decrement compares the new count, so a word leaves distinct only when its last
        // copy in the window goes.
        distinct -= --in_window[ids[start - 1]] == 0;
        distinct += in_window[ids[start + window - 1]]++ == 0;
        sum += static_cast<double>(distinct) / static_cast<double>(window);
    }
    return round_places(sum / static_cast<double>(n - window + 1), 3);
}

// Chapters and paragraphs both take their words from here, so their scores rest on the same
// splitting. The strings returned own their characters and do not depend on the normalised
// temporary.
std::vector<std::string> words_of(std::string_view text)
{
    return tokenize_words(normalize_text(text));
}

using DocumentFrequency = std::unordered_map<std::string_view, std::uint64_t>;

// Goes over the distinct words, so a word used five times in a document still adds 1. Call it
// exactly once per document, before any weight is computed.
void add_document(DocumentFrequency& frequency, WordCounts const& counts)
{
    for (auto word : counts.distinct)
        ++frequency[word];
}

// Uses find so that a lookup cannot add entries to the map. The words scored here were all added
// beforehand, so their frequency lies between 1 and the number of documents.
std::uint64_t frequency_of(DocumentFrequency const& frequency, std::string_view word)
{
    auto it = frequency.find(word);
    return it == frequency.end() ? 0 : it->second;
}

ChapterLanguage chapter_language(ChapterRow const& chapter, std::vector<std::string> const& words,
    WordCounts const& counts, DocumentFrequency const& frequency, std::uint64_t documents)
{
    ChapterLanguage result { .chapter = chapter, .tfidf = {}, .zipf = {}, .ttr = {} };
    // A chapter without words keeps an empty list, zero scores and empty labels, so it gets no
    // verdict at all.
    if (words.empty())
        return result;
    for (std::size_t i = 0; i < counts.distinct.size(); ++i) {
        auto word = counts.distinct[i];
        // Stop words are only barred from the list; they still count in the total and in the Zipf
        // and type-token scores.
        if (is_tfidf_stop_word(word))
            continue;
        auto weight = tfidf_weight(counts.counts[i], words.size(), documents, frequency_of(frequency, word));
        if (weight)
            result.tfidf.push_back(TfidfWord { .word = std::string(word), .score = *weight });
    }
    // The stable sort leaves equal scores in order of first occurrence, which settles which words
    // survive the cut.
    std::stable_sort(result.tfidf.begin(), result.tfidf.end(),
        [](TfidfWord const& a, TfidfWord const& b) { return a.score > b.score; });
    if (result.tfidf.size() > tfidf_words_kept)
        result.tfidf.resize(tfidf_words_kept);
    // The counts are passed by value and sorted in the copy, so counts.counts stays aligned with
    // distinct.
    auto zipf = zipf_deviation(counts.counts, ZipfForm::Chapter);
    result.zipf = ScoreWithLabel { .score = zipf, .label = zipf_label(zipf) };
    auto ttr = moving_average_ttr(counts.ids, counts.distinct.size(), chapter_window);
    result.ttr = ScoreWithLabel { .score = ttr, .label = ttr_label(ttr) };
    return result;
}

ParagraphLanguage paragraph_language(std::int64_t para_number, WordCounts const& counts,
    DocumentFrequency const& frequency, std::uint64_t documents)
{
    auto const w = static_cast<std::uint64_t>(counts.ids.size());
    ParagraphLanguage result;
    result.para_number = para_number;
    result.word_count = w;
    result.tfidf_short = w < paragraph_tfidf_minimum;
    result.too_short = w < paragraph_zipf_minimum;
    // The window never exceeds the paragraph, so up to 30 words the result is the plain ratio. An
    // empty paragraph gets window 1 and scores 0.
    auto window = std::min<std::size_t>(std::max<std::size_t>(w, 1), paragraph_window);
    result.mattr = moving_average_ttr(counts.ids, counts.distinct.size(), window);
    if (!result.tfidf_short) {
        for (std::size_t i = 0; i < counts.distinct.size(); ++i) {
            auto word = counts.distinct[i];
            if (is_tfidf_stop_word(word))
                continue;
            auto df = frequency_of(frequency, word);
            // Two uses in 20 words, found in 1 of 9 paragraphs, give idf ln(10 / 2) + 1 = 2.6094
            // and a weight of 0.2609.
            auto idf = std::log(static_cast<double>(documents + 1) / static_cast<double>(df + 1)) + 1;
            auto weight = round_places(idf * static_cast<double>(counts.counts[i]) / static_cast<double>(w), 4);
            // Compares rounded weights strictly, so of words equal to four decimals the one that
            // occurs first is kept.
            if (weight > result.tfidf_score) {
                result.tfidf_score = weight;
                result.tfidf_word = std::string(word);
            }
        }
    }
    if (!result.too_short)
        result.zipf_score = zipf_deviation(counts.counts, ZipfForm::Paragraph);
    return result;
}

nlohmann::json to_json(ScoreWithLabel const& score)
{
    return { { "score", score.score }, { "label", score.label } };
}

}

bool is_tfidf_stop_word(std::string_view word)
{
    static constexpr std::array<std::string_view, 12> stop_words {
        "in", "of", "on", "to", "and", "the", "from", "في", "من", "عن", "على", "إلى" };
    return std::find(stop_words.begin(), stop_words.end(), word) != stop_words.end();
}

double moving_average_ttr(std::vector<std::string> const& words, std::size_t window)
{
    auto counts = count_words(words);
    return moving_average_ttr(counts.ids, counts.distinct.size(), window);
}

// The added 1 keeps a word that occurs in every document at its plain relative frequency, since ln
// 1 is 0. For count 3 of 100 words, 10 documents and frequency 1, the weight is 0.03 × (ln(11 / 2)
// + 1) = 0.0811.
std::optional<double> tfidf_weight(std::uint64_t count, std::uint64_t total, std::uint64_t documents,
    std::uint64_t document_frequency)
{
    if (total == 0)
        return std::nullopt;
    auto idf = std::log(static_cast<double>(documents + 1) / static_cast<double>(document_frequency + 1)) + 1;
    auto weight = round_places(static_cast<double>(count) / static_cast<double>(total) * idf, 4);
    // A rare word in a long text can round to 0: one use in 30000 words at idf 1 gives 0.0000 and
    // no weight. The negated test turns away NaN too.
    if (!(weight > 0))
        return std::nullopt;
    return weight;
}

// Compares each count with the largest count divided by its rank and averages the gaps between
// logarithms. Counts 4 2 1 expect 4, 2 and 1.333, so only the last rank deviates, by 0.288; a
// third of that is 0.096 and the score 3.2.
double zipf_deviation(std::vector<std::uint64_t> counts, ZipfForm form)
{
    std::sort(counts.begin(), counts.end(), std::greater<>());
    auto const n = counts.size();
    // The emptiness test must come first because front() needs an element. After the descending
    // sort a zero in front means that all counts are zero.
    if (n == 0 || (form == ZipfForm::Paragraph && n < 2) || counts.front() == 0)
        return 0.0;
    auto const first = static_cast<double>(counts.front());
    double sum = 0;
    for (std::size_t r = 1; r <= n; ++r) {
        auto observed = static_cast<double>(counts[r - 1]);
        auto expected = first / static_cast<double>(r);
        if (form == ZipfForm::Paragraph) {
            // Without the lower bound a long tail of single words would count as deviation: for 3
            // 1 1 1 1 rank 5 expects 0.6, which is raised to 1 and gives no gap.
            observed = std::max(observed, 1.0);
            expected = std::max(expected, 1.0);
        }
        sum += std::fabs(std::log(observed) - std::log(expected));
    }
    // A mean logarithmic gap of 3 maps to 100 and larger ones are capped there; a mean of 1.5
    // gives 50.
    auto score = std::min(sum / static_cast<double>(n) / 3 * 100, 100.0);
    return round_places(score, 1);
}

// Lower is better, and each limit belongs to the worse label: 30 is already noticeable and 60
// flawed.
std::string zipf_label(double score)
{
    if (score < 30)
        return label_natural;
    if (score < 60)
        return label_noticeable;
    return label_flawed;
}

std::string ttr_label(double score)
{
    if (score >= 0.7)
        return label_natural;
    if (score >= 0.55)
        return label_noticeable;
    return label_flawed;
}

std::vector<ChapterLanguage> language_of_chapters(std::vector<ChapterParagraphs> const& chapters)
{
    std::vector<std::vector<std::string>> words;
    words.reserve(chapters.size());
    for (auto const& chapter : chapters) {
        std::string joined;
        for (auto const& paragraph : chapter.paragraphs) {
            // Comparing addresses finds the first paragraph, so blanks go only between paragraphs
            // and keep their outer words apart.
            if (&paragraph != &chapter.paragraphs.front())
                joined += ' ';
            joined += paragraph.text;
        }
        words.push_back(words_of(joined));
    }
    std::vector<WordCounts> counts;
    counts.reserve(words.size());
    DocumentFrequency frequency;
    for (auto const& chapter_words : words) {
        counts.push_back(count_words(chapter_words));
        add_document(frequency, counts.back());
    }
    std::vector<ChapterLanguage> result;
    result.reserve(chapters.size());
    // The frequency map is complete from here on; chapters, words and counts share one index.
    for (std::size_t i = 0; i < chapters.size(); ++i)
        result.push_back(chapter_language(chapters[i].chapter, words[i], counts[i], frequency, chapters.size()));
    return result;
}

std::vector<ChapterParagraphsLanguage> language_of_paragraphs(std::vector<ChapterParagraphs> const& chapters)
{
    std::vector<ChapterParagraphsLanguage> result;
    result.reserve(chapters.size());
    for (auto const& chapter : chapters) {
        std::vector<std::vector<std::string>> words;
        words.reserve(chapter.paragraphs.size());
        for (auto const& paragraph : chapter.paragraphs)
            words.push_back(words_of(paragraph.text));
        std::vector<WordCounts> counts;
        counts.reserve(words.size());
        // Starts empty for each chapter, so a word's rarity is judged within its own chapter only.
        DocumentFrequency frequency;
        for (auto const& paragraph_words : words) {
            counts.push_back(count_words(paragraph_words));
            add_document(frequency, counts.back());
        }
        ChapterParagraphsLanguage entry { .chapter = chapter.chapter, .paragraphs = {} };
        // The document count takes in every paragraph, empty and short ones too, and short ones
        // have fed the frequencies although they get no TF-IDF word themselves.
        for (std::size_t i = 0; i < chapter.paragraphs.size(); ++i)
            entry.paragraphs.push_back(paragraph_language(chapter.paragraphs[i].paragraph_number, counts[i],
                frequency, chapter.paragraphs.size()));
        result.push_back(std::move(entry));
    }
    return result;
}

nlohmann::json to_json(std::vector<ChapterLanguage> const& chapters)
{
    // Made an array explicitly so that an empty input gives [] and not null.
    auto array = nlohmann::json::array();
    for (auto const& chapter : chapters) {
        auto tfidf = nlohmann::json::array();
        for (auto const& word : chapter.tfidf)
            tfidf.push_back({ { "word", word.word }, { "score", word.score } });
        array.push_back({ { "id", chapter.chapter.id }, { "number", chapter.chapter.chapter_number },
            { "title", chapter_display_title(chapter.chapter) }, { "tfidf", std::move(tfidf) },
            { "zipf", to_json(chapter.zipf) }, { "ttr", to_json(chapter.ttr) } });
    }
    return array;
}

// The chapter keys here are chapter_id and chapter_number, while the overload for whole chapters
// writes id and number.
nlohmann::json to_json(std::vector<ChapterParagraphsLanguage> const& chapters)
{
    auto array = nlohmann::json::array();
    for (auto const& chapter : chapters) {
        auto paragraphs = nlohmann::json::array();
        for (auto const& p : chapter.paragraphs)
            paragraphs.push_back({ { "para_number", p.para_number }, { "word_count", p.word_count },
                { "mattr", p.mattr }, { "tfidf_score", p.tfidf_score }, { "tfidf_word", p.tfidf_word },
                { "tfidf_short", p.tfidf_short }, { "zipf_score", p.zipf_score }, { "too_short", p.too_short } });
        array.push_back({ { "chapter_id", chapter.chapter.id }, { "chapter_number", chapter.chapter.chapter_number },
            { "title", chapter_display_title(chapter.chapter) }, { "paragraphs", std::move(paragraphs) } });
    }
    return array;
}

}

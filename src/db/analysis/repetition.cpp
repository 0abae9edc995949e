/*
 * Finds repeated words and phrases, and the words that branch off after them. The text becomes one
 * list of word ids with a marker at each sentence end, and windows of three and two words are
 * counted over that list. Longer phrases win: a pair inside a repeated triple is not reported, and
 * a word of a reported phrase is not listed alone, so triples, pairs and single words must be
 * settled in that order. The reported phrases then supply the candidates for the branching count.
 * The lists view the input text, which must stay alive throughout.
 */
#include "db/analysis/repetition.h"

#include "common/utf8.h"
#include "common/white_space.h"

#include "db/analysis/text.h"


#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace varno::db {

namespace {

constexpr std::size_t three_word_limit = 30;
constexpr std::size_t two_word_limit = 30;
constexpr std::size_t single_word_limit = 50;
constexpr std::size_t branching_limit = 30;
constexpr std::size_t follower_limit = 5;
// A word alone needs 5 occurrences to be listed, while a phrase needs only 2.
constexpr std::uint64_t single_word_minimum = 5;

// Word ids are handed out in order of first occurrence; a sentence end is a negative id, which
// no word can equal.
using WordId = std::int32_t;
// Also serves as the answer for an unknown word in find, so an id must be compared with it before
// it indexes anything.
constexpr WordId boundary = -1;

// Narrower than the separators used for pacing: commas, colons and line ends do not end a sentence
// here, so phrases run across them.
bool is_sentence_end(UChar32 c)
{
    return c == '.' || c == '!' || c == '?' || c == 0x061F || c == 0x061B || c == 0x2026;
}

// The key list (word ids and boundaries), the piece each word came from, and the word table.
struct WordLists {
    // Parallel to pieces, with an empty piece at each boundary, so a position found here also
    // locates the written form.
    std::vector<WordId> keys;
    std::vector<std::string_view> pieces;              // the raw piece at each position
    // Grows together with counts and ids: an id is the place of its word in both vectors.
    std::vector<std::string> words;                     // key form by id
    std::vector<std::uint64_t> counts;                  // occurrences by id
    std::unordered_map<std::string, WordId> ids;

    std::size_t size() const { return keys.size(); }

    void add_piece(std::string_view piece)
    {
        // Spellings that differ only in diacritics or outer punctuation share a key. A piece that
        // trims to nothing is dropped without a boundary, so the words around it become
        // neighbours.
        auto key = trim_word_punctuation(strip_arabic_diacritics(piece));
        if (key.empty())
            return;
        auto [it, inserted] = ids.try_emplace(std::move(key), static_cast<WordId>(words.size()));
        if (inserted) {
            // The key may have been moved into the map by now, so its text is taken from the map
            // entry.
            words.push_back(it->first);
            counts.push_back(0);
        }
        ++counts[it->second];
        keys.push_back(it->second);
        pieces.push_back(piece);
    }

    void end_sentence()
    {
        // Skips a boundary at the start and a second one in a row.
        if (!keys.empty() && keys.back() != boundary) {
            keys.push_back(boundary);
            pieces.emplace_back();
        }
    }

    WordId find(std::string const& word) const
    {
        auto it = ids.find(word);
        return it == ids.end() ? boundary : it->second;
    }
};

// Extra boundaries (empty sentences, a boundary at the very end) change no window and no
// follower, so only one is kept between sentences and none at the end.
WordLists build_word_lists(std::string_view text)
{
    WordLists lists;
    lists.keys.reserve(text.size() / 4);
    lists.pieces.reserve(text.size() / 4);
    constexpr auto none = std::string_view::npos;
    std::size_t offset = 0;
    std::size_t piece_start = none;
    auto flush = [&](std::size_t end) {
        // With no piece open this does nothing, so runs of white space create no empty pieces.
        if (piece_start != none)
            lists.add_piece(text.substr(piece_start, end - piece_start));
        piece_start = none;
    };
    while (offset < text.size()) {
        auto start = offset;
        auto c = next_code_point(text, offset);
        // The text "a b. c" gives the keys 0 1 -1 2. Undecodable bytes pass neither this test nor
        // the next and stay part of the piece.
        if (c >= 0 && is_sentence_end(c)) {
            flush(start);
            lists.end_sentence();
        } else if (c >= 0 && is_white_space(static_cast<char32_t>(c))) {
            flush(start);
        } else if (piece_start == none) {
            piece_start = start;
        }
    }
    flush(text.size());
    if (!lists.keys.empty() && lists.keys.back() == boundary) {
        lists.keys.pop_back();
        lists.pieces.pop_back();
    }
    return lists;
}

// first_position indexes keys and pieces, which lets the written form be rebuilt later from the
// first occurrence.
template<std::size_t Size>
struct Phrase {
    std::array<WordId, Size> words;
    std::size_t first_position { 0 };
    std::uint64_t count { 0 };
};

// The standard library has no hash for std::array. The multiplication after each word makes the
// order of the words matter.
template<std::size_t Size>
struct PhraseHash {
    std::size_t operator()(std::array<WordId, Size> const& words) const
    {
        std::uint64_t hash = 0x9E3779B97F4A7C15ull;
        for (auto word : words)
            hash = (hash ^ static_cast<std::uint32_t>(word)) * 0x100000001B3ull + (hash >> 29);
        return static_cast<std::size_t>(hash);
    }
};

// Counts every window of Size words inside one sentence, in order of first occurrence.
template<std::size_t Size>
std::vector<Phrase<Size>> count_phrases(WordLists const& lists)
{
    // The index stores places in this vector and not pointers, because the vector moves its
    // elements as it grows.
    std::vector<Phrase<Size>> phrases;
    std::unordered_map<std::array<WordId, Size>, std::size_t, PhraseHash<Size>> index;
    index.reserve(lists.size());
    auto const n = lists.size();
    // Written as a sum because n - Size would wrap around for a list shorter than the window.
    for (std::size_t i = 0; i + Size - 1 < n; ++i) {
        std::array<WordId, Size> window;
        bool usable = true;
        // Stops at the first boundary, which leaves the rest of the window unset; such a window is
        // skipped before anything reads it.
        for (std::size_t k = 0; k < Size && usable; ++k) {
            window[k] = lists.keys[i + k];
            usable = window[k] != boundary;
        }
        if (!usable)
            continue;
        auto [it, inserted] = index.try_emplace(window, phrases.size());
        if (inserted)
            phrases.push_back(Phrase<Size> { .words = window, .first_position = i, .count = 0 });
        // Overlapping windows all count: "a a a" holds the pair "a a" twice.
        ++phrases[it->second].count;
    }
    return phrases;
}

// The phrase as first written: diacritics stripped from each piece, inner punctuation kept.
template<std::size_t Size>
std::string display_phrase(WordLists const& lists, Phrase<Size> const& phrase)
{
    std::string joined;
    for (std::size_t k = 0; k < Size; ++k) {
        if (k > 0)
            joined += ' ';
        // Adding k is enough because a counted window holds no boundary, so its pieces lie side by
        // side.
        joined += strip_arabic_diacritics(lists.pieces[phrase.first_position + k]);
    }
    return trim_word_punctuation(joined);
}

// Packs both ids into one number with the first in the upper half, so (1, 2) and (2, 1) differ.
// The cast to unsigned 32 bits stops a sign extension from the second id into the first.
std::uint64_t pair_key(WordId first, WordId second)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(first)) << 32)
        | static_cast<std::uint32_t>(second);
}

// Entries with equal keys keep their order, which here is that of first occurrence, so the cuts
// that follow give the same result on every run.
template<typename T, typename Key>
void sort_descending(std::vector<T>& items, Key key)
{
    std::stable_sort(items.begin(), items.end(),
        [&](T const& a, T const& b) { return key(a) > key(b); });
}

template<typename T>
void cut(std::vector<T>& items, std::size_t limit)
{
    if (items.size() > limit)
        items.resize(limit);
}

// The followers of each candidate word, counted in one pass over the key list.
std::vector<BranchingItem> count_branching(WordLists const& lists, std::vector<WordId> const& candidates)
{
    // Maps a word id to its place among the candidates, or -1, so the pass below needs one lookup
    // per word.
    std::vector<std::int32_t> candidate_index(lists.words.size(), -1);
    for (std::size_t c = 0; c < candidates.size(); ++c)
        candidate_index[candidates[c]] = static_cast<std::int32_t>(c);

    struct Followers {
        std::vector<std::pair<WordId, std::uint64_t>> counts;   // first occurrence order
        std::unordered_map<WordId, std::size_t> index;
    };
    std::vector<Followers> followers(candidates.size());
    auto const n = lists.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        auto word = lists.keys[i];
        auto next = lists.keys[i + 1];
        // The boundary test must come before the lookup, since -1 cannot index the table.
        if (word == boundary || next == boundary || candidate_index[word] < 0)
            continue;
        auto& table = followers[candidate_index[word]];
        auto [it, inserted] = table.index.try_emplace(next, table.counts.size());
        if (inserted)
            table.counts.emplace_back(next, 0);
        ++table.counts[it->second].second;
    }

    std::vector<BranchingItem> items;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        auto& counts = followers[c].counts;
        // A word that is always followed by the same word does not branch. This is tested before
        // the cut, on all followers.
        if (counts.size() < 2)
            continue;
        sort_descending(counts, [](auto const& entry) { return entry.second; });
        cut(counts, follower_limit);
        // Takes in occurrences at a sentence end, which have no follower, so the percentages may
        // add up to less than 100.
        auto total = lists.counts[candidates[c]];
        BranchingItem item { .word = lists.words[candidates[c]], .total = total, .followers = {} };
        for (auto const& [follower, count] : counts) {
            double share = static_cast<double>(count) / static_cast<double>(std::max<std::uint64_t>(total, 1));
            // One decimal: 1 of 3 gives 333.3, rounded to 333 and shown as 33.3.
            item.followers.push_back(Follower { .word = lists.words[follower], .count = count,
                .pct = std::round(share * 1000) / 10 });
        }
        items.push_back(std::move(item));
    }
    sort_descending(items, [](BranchingItem const& item) { return item.total; });
    cut(items, branching_limit);
    return items;
}

}

ChapterAnalysis analyze_repetition(std::string_view text)
{
    auto lists = build_word_lists(text);
    auto triples = count_phrases<3>(lists);
    auto pairs = count_phrases<2>(lists);

    // Holds pointers into triples, which must not change from here on; the same goes for pairs
    // below.
    std::vector<Phrase<3> const*> repeated_triples;
    std::unordered_set<std::uint64_t> covered_pairs;
    for (auto const& triple : triples) {
        if (triple.count < 2)
            continue;
        repeated_triples.push_back(&triple);
        // Both inner pairs are covered whatever their own counts, so a pair seen 5 times is left
        // out if it lies in a triple seen twice.
        covered_pairs.insert(pair_key(triple.words[0], triple.words[1]));
        covered_pairs.insert(pair_key(triple.words[1], triple.words[2]));
    }
    std::vector<Phrase<2> const*> reported_pairs;
    for (auto const& pair : pairs) {
        if (pair.count >= 2 && !covered_pairs.contains(pair_key(pair.words[0], pair.words[1])))
            reported_pairs.push_back(&pair);
    }

    // Words of reported phrases are not listed alone. A phrase key is its words joined by
    // blanks, so tokenizing the key is tokenizing each word in turn.
    std::vector<bool> in_phrase(lists.words.size(), false);
    // Tells which keys have been split already, whereas in_phrase marks the tokens that came out.
    // The two can differ, because a key with inner punctuation may split into other words, and
    // tokens without an id are passed over.
    std::vector<bool> tokenized(lists.words.size(), false);
    auto exclude_tokens_of = [&](WordId word) {
        if (tokenized[word])
            return;
        tokenized[word] = true;
        for (auto const& token : tokenize_words(lists.words[word])) {
            if (auto id = lists.find(token); id != boundary)
                in_phrase[id] = true;
        }
    };
    // Runs over all repeated phrases, before the limits apply, so a phrase cut from the output
    // still keeps its words off the single list.
    for (auto const* triple : repeated_triples)
        for (auto word : triple->words)
            exclude_tokens_of(word);
    for (auto const* pair : reported_pairs)
        for (auto word : pair->words)
            exclude_tokens_of(word);

    ChapterAnalysis result;
    auto& repetition = result.repetition;
    // Ids follow first occurrence, so the stable sort leaves words with equal counts in text
    // order.
    for (std::size_t id = 0; id < lists.words.size(); ++id) {
        if (lists.counts[id] >= single_word_minimum && !in_phrase[id])
            repetition.words.push_back(PhraseCount { .phrase = lists.words[id], .count = lists.counts[id] });
    }
    auto by_count = [](PhraseCount const& entry) { return entry.count; };
    sort_descending(repetition.words, by_count);
    cut(repetition.words, single_word_limit);

    // Display phrases are built only for the entries that survive the cut.
    auto list_phrases = [&](auto const& phrases, std::size_t limit) {
        // Sorts a copy of the pointers, so the original lists keep text order for the candidates
        // below.
        auto sorted = phrases;
        sort_descending(sorted, [](auto const* phrase) { return phrase->count; });
        cut(sorted, limit);
        std::vector<PhraseCount> listed;
        for (auto const* phrase : sorted)
            listed.push_back(PhraseCount { .phrase = display_phrase(lists, *phrase), .count = phrase->count });
        return listed;
    };
    repetition.two_word = list_phrases(reported_pairs, two_word_limit);
    repetition.three_word = list_phrases(repeated_triples, three_word_limit);

    // Candidates: the first word tokenize_words finds in each reported pair, then each repeated
    // triple. A candidate that is no key-form word has no followers and yields nothing.
    std::vector<WordId> candidates;
    // Keeps a word that starts several phrases from becoming a candidate twice.
    std::vector<bool> is_candidate(lists.words.size(), false);
    auto add_candidate = [&](auto const& words) {
        // Goes on to the next word only while a word has no tokens. The first token found ends the
        // search, even if it has no id or is a candidate already.
        for (auto word : words) {
            auto tokens = tokenize_words(lists.words[word]);
            if (tokens.empty())
                continue;
            auto id = lists.find(tokens.front());
            if (id != boundary && !is_candidate[id]) {
                is_candidate[id] = true;
                candidates.push_back(id);
            }
            return;
        }
    };
    // Pairs go before triples, and this order decides between branching items with equal totals.
    // Phrases beyond the output limits supply candidates too.
    for (auto const* pair : reported_pairs)
        add_candidate(pair->words);
    for (auto const* triple : repeated_triples)
        add_candidate(triple->words);
    result.branching = count_branching(lists, candidates);
    return result;
}

nlohmann::json to_json(RepetitionData const& repetition)
{
    auto list = [](std::vector<PhraseCount> const& entries) {
        auto array = nlohmann::json::array();
        for (auto const& entry : entries)
            array.push_back({ { "phrase", entry.phrase }, { "count", entry.count } });
        return array;
    };
    // The keys are the number of words in the listed phrases.
    return { { "1", list(repetition.words) }, { "2", list(repetition.two_word) },
        { "3", list(repetition.three_word) } };
}

nlohmann::json to_json(ChapterAnalysis const& analysis)
{
    // Explicit arrays keep an analysis without branching words as [] instead of null.
    auto branching = nlohmann::json::array();
    for (auto const& item : analysis.branching) {
        auto followers = nlohmann::json::array();
        for (auto const& follower : item.followers)
            followers.push_back({ { "word", follower.word }, { "count", follower.count }, { "pct", follower.pct } });
        branching.push_back({ { "word", item.word }, { "total", item.total }, { "followers", std::move(followers) } });
    }
    return { { "repetition", to_json(analysis.repetition) }, { "branching", std::move(branching) } };
}

}

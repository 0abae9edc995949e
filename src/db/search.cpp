/*
 * Turns a query into prefilters and needles, has the paragraphs scanned with them, and builds one
 * page of hits with counts and snippets. Both searches fold the query first, then take the
 * database lock and pass find_paragraphs a callback that describes each hit they keep. The command
 * functions fill in default limits and turn the result or error into a response.
 */
#include "db/search.h"

#include "common/white_space.h"
#include "db/log.h"
#include "db/search_form.h"
#include "db/search_prefilter.h"
#include "db/search_scan.h"
#include "db/texts.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace varno::db {

namespace {

// What the caller computes for each hit it keeps, from the paragraph's search form.
struct Match {
    std::int64_t occurrences {};
    std::string snippet;
};

// Matches the paragraphs that can come on the page and returns the hits from `skip` on, at most
// `wanted`, in reading order (chapter number, then paragraph number; ties by paragraph id).
// Call under the lock.
Result<std::vector<SearchHit>> find_paragraphs(sqlite3* connection, char const* operation,
    std::optional<std::int64_t> novel_id, std::size_t skip, std::size_t wanted,
    ScanMatcher const& matcher, std::function<Match(std::string_view)> const& describe)
{
    // Saturates instead of wrapping: skip 100 and wanted 50 give 150, while a huge offset gives
    // SIZE_MAX rather than a small number.
    std::size_t const last = skip > SIZE_MAX - wanted ? SIZE_MAX : skip + wanted;
    // The loop below has no upper bound of its own, so the page size depends on the scan stopping
    // at `last`.
    auto found = scan_paragraphs(connection, novel_id, matcher, last);
    if (!found)
        return Error { std::string(operation) + ": " + found.error().what };

    std::vector<SearchHit> hits;
    std::string form;
    // A skip past the last hit leaves the page empty. Skipped hits cost no snippet.
    for (std::size_t i = skip; i < found->size(); ++i) {
        ScanHit& found_hit = (*found)[i];
        // append_search_form adds to the string, so the previous hit's form must go first;
        // clearing lets the buffer be reused.
        form.clear();
        append_search_form(found_hit.text, form);
        Match match = describe(form);
        hits.push_back(SearchHit { .novel_id = found_hit.novel_id, .novel_title = std::move(found_hit.novel_title),
            .chapter_id = found_hit.chapter_id, .chapter_number = found_hit.chapter_number,
            .chapter_title = std::move(found_hit.chapter_title), .paragraph_id = found_hit.paragraph_id,
            .paragraph_number = found_hit.paragraph_number, .occurrences = match.occurrences,
            .text = std::move(found_hit.text), .snippet = std::move(match.snippet) });
    }
    return hits;
}

// The rarest pair first: it rules most paragraphs out alone.
void sort_prefilters(std::vector<FormPrefilter>& prefilters)
{
    // A needle's share is that of its rarest pair: "quit" has q-u at 0.1 * 2.8 = 0.28, "the" has
    // t-h at 9.1 * 6.1 = 55.51, so "quit" is tried first. The needles are not reordered, so the
    // two lists do not match by index afterwards.
    std::stable_sort(prefilters.begin(), prefilters.end(),
        [](FormPrefilter const& a, FormPrefilter const& b) { return a.pair_share() < b.pair_share(); });
}

CommandResponse hits_response(char const* command, Result<std::vector<SearchHit>> hits)
{
    if (!hits) {
        log_failure(command, hits.error());
        return CommandResponse::failure(texts::load_failed);
    }
    // Read before the hits are moved into the JSON. It counts this page, not all matches in the
    // database.
    auto const count = hits->size();
    return CommandResponse::ok(nlohmann::json { { "results", std::move(*hits) }, { "count", count } });
}

}

Result<std::vector<SearchHit>> search_paragraph_words(NovelsDb& db, std::string_view query,
    std::optional<std::int64_t> novel_id, std::int64_t limit, std::int64_t offset)
{
    // Must stay a named string: the words below and the callback refer to its bytes until the
    // search returns.
    std::string const query_form = search_form(query);
    auto const words = split_white_space(query_form);
    // Also keeps a negative limit from becoming a huge size_t in the cast below.
    if (words.empty() || limit < 1)
        return std::vector<SearchHit> {};
    std::size_t const skip = offset > 0 ? static_cast<std::size_t>(offset) : 0;
    ScanMatcher matcher { .prefilters = { words.begin(), words.end() }, .needles = { words.begin(), words.end() } };
    sort_prefilters(matcher.prefilters);

    std::lock_guard lock(db.mutex());
    return find_paragraphs(db.connection(), "search_paragraph_words", novel_id, skip, static_cast<std::size_t>(limit),
        matcher, [&](std::string_view form) {
            Match match;
            // Each word is counted on its own, so matches of different words may overlap: "an na"
            // in "banana" gives 2 + 2 = 4.
            for (auto word : words)
                match.occurrences += count_occurrences(form, word);
            // Looks for the whole query, spaces included; when the words stand apart in the text,
            // the snippet is its first 80 characters.
            match.snippet = make_form_snippet(form, query_form);
            return match;
        });
}

Result<std::vector<SearchHit>> search_paragraph_phrase(NovelsDb& db, std::string_view phrase,
    std::optional<std::int64_t> novel_id, std::int64_t limit)
{
    std::string const phrase_form = search_form(phrase);
    // An empty phrase is not turned away here, unlike a query without words.
    if (limit < 1)
        return std::vector<SearchHit> {};
    // A text that holds the phrase holds each of its words: their pairs rule out more texts
    // than the phrase's rarest pair alone.
    ScanMatcher matcher;
    matcher.prefilters.emplace_back(phrase_form);
    for (auto word : split_white_space(phrase_form)) {
        // A phrase of one word is already in the list: "man" is 3 bytes against 3 and is skipped,
        // while both words of "old man" are 3 against 7 and are added.
        if (word.size() < phrase_form.size())
            matcher.prefilters.emplace_back(word);
    }
    // Only the whole phrase is a needle; its words just help to rule texts out.
    matcher.needles.push_back(phrase_form);
    sort_prefilters(matcher.prefilters);
    std::lock_guard lock(db.mutex());
    return find_paragraphs(db.connection(), "search_paragraph_phrase", novel_id, 0, static_cast<std::size_t>(limit),
        matcher, [&](std::string_view form) {
            return Match { .occurrences = count_occurrences(form, phrase_form),
                .snippet = make_form_snippet(form, phrase_form) };
        });
}

CommandResponse search_text(NovelsDb& db, std::string const& q, std::optional<std::int64_t> novel_id,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset)
{
    // Defaults replace only absent values: an explicit limit of 0 still gives an empty page.
    return hits_response("search_text",
        search_paragraph_words(db, q, novel_id, limit.value_or(50), offset.value_or(0)));
}

CommandResponse search_exact(NovelsDb& db, std::string const& phrase, std::optional<std::int64_t> novel_id,
    std::optional<std::int64_t> limit)
{
    return hits_response("search_exact", search_paragraph_phrase(db, phrase, novel_id, limit.value_or(50)));
}

}

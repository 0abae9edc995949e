#include "db/search.h"

#include "db/analysis/text.h"
#include "db/cipher.h"
#include "db/log.h"
#include "db/row_list.h"
#include "db/search_form.h"
#include "db/search_prefilter.h"
#include "db/search_scan.h"
#include "db/statement.h"
#include "db/texts.h"
#include "db/utf8.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>

namespace varno::db {

namespace {

// Every paragraph of one novel (or of all when ?1 is NULL). The rows are put in reading order
// (chapter number, then paragraph number) after matching: sorting the enciphered texts inside
// SQLite would copy all of them through its sorter, and a search reads every paragraph anyway.
constexpr std::string_view candidate_sql =
    "SELECT n.id, n.title, ch.id, ch.chapter_number, ch.title, p.id, p.paragraph_number, p.text"
    " FROM paragraphs p"
    " JOIN chapters ch ON ch.id = p.chapter_id"
    " JOIN novels n    ON n.id  = ch.novel_id"
    " WHERE (?1 IS NULL OR n.id = ?1)";

// What a hit takes from its chapter's row (the same for every paragraph of the chapter).
struct Place {
    std::int64_t novel_id {};
    std::string novel_title;
    std::int64_t chapter_id {};
    std::int64_t chapter_number {};
    std::string chapter_title;
};

std::optional<Place> read_place(Statement const& row)
{
    auto novel_id = row.int64(0);
    auto novel_title = row.text(1);
    auto chapter_id = row.int64(2);
    auto chapter_number = row.int64(3);
    auto chapter_title = read_optional_text(row, 4);
    if (!novel_id || !novel_title || !chapter_id || !chapter_number || !chapter_title)
        return std::nullopt;
    return Place { .novel_id = *novel_id, .novel_title = std::move(*novel_title), .chapter_id = *chapter_id,
        .chapter_number = *chapter_number, .chapter_title = chapter_title->value_or(std::string()) };
}

// What the caller computes for each hit it keeps, from the paragraph's search form.
struct Match {
    std::int64_t occurrences {};
    std::string snippet;
};

// Runs the candidate statement, matches every paragraph and returns the hits from `skip` on,
// at most `wanted`, in reading order; ties keep the database's order. Call under the lock.
Result<std::vector<SearchHit>> scan_paragraphs(sqlite3* connection, char const* operation,
    std::optional<std::int64_t> novel_id, std::size_t skip, std::size_t wanted,
    ScanMatcher const& matcher, std::function<Match(std::string_view)> const& describe)
{
    auto statement = prepare_bound(connection, operation, candidate_sql, novel_id);
    if (!statement)
        return statement.error();

    std::vector<Place> places;
    std::int64_t last_chapter_id = 0;
    bool last_place_readable = false;
    ParagraphScan scan(matcher);
    while (statement->step() == Step::Row) {
        auto stored = statement->blob_view(7);
        auto paragraph_id = statement->int64(5);
        auto paragraph_number = statement->int64(6);
        auto chapter_id = statement->int64(2);
        if (!stored || !paragraph_id || !paragraph_number || !chapter_id)
            continue;
        if (places.empty() || *chapter_id != last_chapter_id) {
            auto place = read_place(*statement);
            last_chapter_id = *chapter_id;
            last_place_readable = place.has_value();
            if (place)
                places.push_back(std::move(*place));
        }
        if (!last_place_readable)
            continue;
        scan.add(places.size() - 1, *paragraph_id, *paragraph_number, *stored);
    }
    auto found = scan.finish();
    if (!found)
        return Error { std::string(operation) + ": " + found.error().what };

    std::sort(found->begin(), found->end(), [&](ScanHit const& a, ScanHit const& b) {
        auto const& pa = places[a.place];
        auto const& pb = places[b.place];
        if (pa.chapter_number != pb.chapter_number)
            return pa.chapter_number < pb.chapter_number;
        if (a.paragraph_number != b.paragraph_number)
            return a.paragraph_number < b.paragraph_number;
        return a.order < b.order;
    });

    std::vector<SearchHit> hits;
    std::size_t skipped = 0;
    std::string form;
    for (ScanHit& candidate : *found) {
        if (hits.size() >= wanted)
            break;
        // The matching trusted the tag; a foreign writer's authentic text that is not UTF-8
        // reads as the empty text everywhere else, so it is a hit only if that one is.
        if (candidate.authentic && !is_valid_utf8(candidate.text)) {
            candidate.text.clear();
            if (!matcher.may_match(candidate.text) || !matcher.matches(candidate.text))
                continue;
        }
        if (skipped < skip) {
            ++skipped;
            continue;
        }
        Place const& place = places[candidate.place];
        form.clear();
        append_search_form(candidate.text, form);
        Match match = describe(form);
        hits.push_back(SearchHit { .novel_id = place.novel_id, .novel_title = place.novel_title,
            .chapter_id = place.chapter_id, .chapter_number = place.chapter_number,
            .chapter_title = place.chapter_title, .paragraph_id = candidate.paragraph_id,
            .paragraph_number = candidate.paragraph_number, .occurrences = match.occurrences,
            .text = std::move(candidate.text), .snippet = std::move(match.snippet) });
    }
    return hits;
}

CommandResponse hits_response(char const* command, Result<std::vector<SearchHit>> hits)
{
    if (!hits) {
        log_failure(command, hits.error());
        return CommandResponse::failure(texts::load_failed);
    }
    auto const count = hits->size();
    return CommandResponse::ok(nlohmann::json { { "results", std::move(*hits) }, { "count", count } });
}

}

Result<std::vector<SearchHit>> search_paragraph_words(NovelsDb& db, std::string_view query,
    std::optional<std::int64_t> novel_id, std::int64_t limit, std::int64_t offset)
{
    std::string const query_form = search_form(query);
    auto const words = varno::analysis::split_white_space(query_form);
    if (words.empty() || limit < 1)
        return std::vector<SearchHit> {};
    std::size_t const skip = offset > 0 ? static_cast<std::size_t>(offset) : 0;
    std::vector<FormPrefilter> const prefilters(words.begin(), words.end());
    ScanMatcher const matcher {
        .may_match = [&](std::string_view text) {
            return std::all_of(prefilters.begin(), prefilters.end(),
                [&](FormPrefilter const& prefilter) { return prefilter.may_hold(text); });
        },
        .matches = [&](std::string_view form) {
            return std::all_of(words.begin(), words.end(),
                [&](std::string_view word) { return form.find(word) != std::string_view::npos; });
        },
    };

    std::lock_guard lock(db.mutex());
    return scan_paragraphs(db.connection(), "search_paragraph_words", novel_id, skip, static_cast<std::size_t>(limit),
        matcher, [&](std::string_view form) {
            Match match;
            for (auto word : words)
                match.occurrences += count_occurrences(form, word);
            match.snippet = make_form_snippet(form, query_form);
            return match;
        });
}

Result<std::vector<SearchHit>> search_paragraph_phrase(NovelsDb& db, std::string_view phrase,
    std::optional<std::int64_t> novel_id, std::int64_t limit)
{
    std::string const phrase_form = search_form(phrase);
    if (limit < 1)
        return std::vector<SearchHit> {};
    FormPrefilter const prefilter(phrase_form);
    ScanMatcher const matcher {
        .may_match = [&](std::string_view text) { return prefilter.may_hold(text); },
        .matches = [&](std::string_view form) { return form.find(phrase_form) != std::string_view::npos; },
    };
    std::lock_guard lock(db.mutex());
    return scan_paragraphs(db.connection(), "search_paragraph_phrase", novel_id, 0, static_cast<std::size_t>(limit),
        matcher, [&](std::string_view form) {
            return Match { .occurrences = count_occurrences(form, phrase_form),
                .snippet = make_form_snippet(form, phrase_form) };
        });
}

CommandResponse search_text(NovelsDb& db, std::string const& q, std::optional<std::int64_t> novel_id,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset)
{
    return hits_response("search_text",
        search_paragraph_words(db, q, novel_id, limit.value_or(50), offset.value_or(0)));
}

CommandResponse search_exact(NovelsDb& db, std::string const& phrase, std::optional<std::int64_t> novel_id,
    std::optional<std::int64_t> limit)
{
    return hits_response("search_exact", search_paragraph_phrase(db, phrase, novel_id, limit.value_or(50)));
}

}

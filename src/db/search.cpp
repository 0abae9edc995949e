#include "db/search.h"

#include "db/analysis/text.h"
#include "db/cipher.h"
#include "db/log.h"
#include "db/row_list.h"
#include "db/search_form.h"
#include "db/statement.h"
#include "db/texts.h"

#include <mutex>
#include <string>

namespace varno::db {

namespace {

// Every paragraph of one novel (or of all when ?1 is NULL) in reading order.
constexpr std::string_view candidate_sql =
    "SELECT n.id, n.title, ch.id, ch.chapter_number, ch.title, p.id, p.paragraph_number, p.text"
    " FROM paragraphs p"
    " JOIN chapters ch ON ch.id = p.chapter_id"
    " JOIN novels n    ON n.id  = ch.novel_id"
    " WHERE (?1 IS NULL OR n.id = ?1)"
    " ORDER BY ch.chapter_number, p.paragraph_number";

struct Match {
    std::int64_t occurrences {};
    std::string snippet;
};

// The place columns of a candidate row; nullopt when one cannot be read as its type.
std::optional<SearchHit> read_hit_place(Statement const& row)
{
    auto novel_id = row.int64(0);
    auto novel_title = row.text(1);
    auto chapter_id = row.int64(2);
    auto chapter_number = row.int64(3);
    auto chapter_title = read_optional_text(row, 4);
    auto paragraph_id = row.int64(5);
    auto paragraph_number = row.int64(6);
    if (!novel_id || !novel_title || !chapter_id || !chapter_number || !chapter_title || !paragraph_id
        || !paragraph_number)
        return std::nullopt;
    return SearchHit {
        .novel_id = *novel_id,
        .novel_title = std::move(*novel_title),
        .chapter_id = *chapter_id,
        .chapter_number = *chapter_number,
        .chapter_title = chapter_title->value_or(std::string()),
        .paragraph_id = *paragraph_id,
        .paragraph_number = *paragraph_number,
        .occurrences = 0,
        .text = {},
        .snippet = {},
    };
}

// Runs the candidate statement and offers each paragraph's search form to `match` until
// `wanted` hits are gathered. Call under the lock.
template<typename Matcher>
Result<std::vector<SearchHit>> scan_paragraphs(sqlite3* connection, char const* operation,
    std::optional<std::int64_t> novel_id, std::size_t wanted, Matcher match)
{
    auto statement = prepare_bound(connection, operation, candidate_sql, novel_id);
    if (!statement)
        return statement.error();
    std::vector<SearchHit> hits;
    std::string form;
    while (hits.size() < wanted && statement->step() == Step::Row) {
        auto stored = statement->blob(7);
        if (!stored)
            continue;
        std::string text = decrypt_text(*stored);
        form.clear();
        append_search_form(text, form);
        std::optional<Match> found = match(std::string_view(form));
        if (!found)
            continue;
        auto hit = read_hit_place(*statement);
        if (!hit)
            continue;
        hit->occurrences = found->occurrences;
        hit->text = std::move(text);
        hit->snippet = std::move(found->snippet);
        hits.push_back(std::move(*hit));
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

    std::lock_guard lock(db.mutex());
    auto hits = scan_paragraphs(db.connection(), "search_paragraph_words", novel_id,
        skip + static_cast<std::size_t>(limit), [&](std::string_view form) -> std::optional<Match> {
            for (auto word : words) {
                if (form.find(word) == std::string_view::npos)
                    return std::nullopt;
            }
            Match found;
            for (auto word : words)
                found.occurrences += count_occurrences(form, word);
            found.snippet = make_form_snippet(form, query_form);
            return found;
        });
    if (!hits)
        return hits;
    hits->erase(hits->begin(), hits->begin() + static_cast<std::ptrdiff_t>(std::min(skip, hits->size())));
    return hits;
}

Result<std::vector<SearchHit>> search_paragraph_phrase(NovelsDb& db, std::string_view phrase,
    std::optional<std::int64_t> novel_id, std::int64_t limit)
{
    std::string const phrase_form = search_form(phrase);
    if (limit < 1)
        return std::vector<SearchHit> {};
    std::lock_guard lock(db.mutex());
    return scan_paragraphs(db.connection(), "search_paragraph_phrase", novel_id, static_cast<std::size_t>(limit),
        [&](std::string_view form) -> std::optional<Match> {
            if (form.find(phrase_form) == std::string_view::npos)
                return std::nullopt;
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

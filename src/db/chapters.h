#pragma once

#include "common/command_response.h"
#include "common/result.h"
#include "db/connection.h"
#include "db/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varno::db {

// A new chapter_number (or paragraph_number) for the row `id`.
struct NumberIdPair {
    std::int64_t number {};
    std::int64_t id {};
};

// The "updates" argument of the reorder commands: each inner list [number, id, ...] gives one
// pair (further elements ignored); inner lists of fewer than two elements are skipped.
std::vector<NumberIdPair> pairs_from_order_updates(std::vector<std::vector<std::int64_t>> const& updates);

// Operations: each takes the handle's lock for its whole run.

// The novel's chapters by chapter_number, each with its paragraph count and approximate word
// count (sum over its paragraphs of deciphered code points / 5). An unknown novel gives an
// empty list. Fails when a statement cannot be prepared or bound; a failed step ends the list.
Result<std::vector<Chapter>> list_chapters_with_counts(NovelsDb& db, std::int64_t novel_id);

// Inserts and reads back (counts 0); the title is stored as given, "" stays "". An error when
// the insert (for instance an unknown novel) or the read-back fails.
Result<Chapter> insert_chapter(NovelsDb& db, std::int64_t novel_id, std::int64_t chapter_number,
    std::string const& title);

// Each sets last_edited too; false when no row has the id or the statement fails.
bool update_chapter_title(NovelsDb& db, std::int64_t chapter_id, std::string const& title);
bool update_chapter_number(NovelsDb& db, std::int64_t chapter_id, std::int64_t number);

// Applies the pairs in order in one transaction, leaving last_edited alone; a pair whose
// statement fails is skipped. True unless the commit fails (nothing is then saved).
bool renumber_chapters(NovelsDb& db, std::vector<NumberIdPair> const& pairs);

// Deletes the chapter with its paragraphs, their versions and critiques. The other chapters
// keep their numbers.
bool delete_chapter(NovelsDb& db, std::int64_t chapter_id);

// Command bodies. "update_chapter_title", "update_chapter_number" and "delete_chapter" answer
// CommandResponse::flag of the operations above.
CommandResponse get_chapters(NovelsDb& db, std::int64_t novel_id);
CommandResponse create_chapter(NovelsDb& db, std::int64_t novel_id, std::int64_t chapter_number,
    std::optional<std::string> const& title);
CommandResponse update_chapters_order(NovelsDb& db, std::vector<std::vector<std::int64_t>> const& updates);

}

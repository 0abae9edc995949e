#pragma once

#include "common/command_response.h"
#include "common/result.h"
#include "db/connection.h"
#include "db/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The critique column list, in the order read_critique (records.h) maps; a macro, so that a
// statement stays one literal.
#define VARNO_CRITIQUE_COLUMNS "id, novel_id, chapter_id, para_id, ctype, label, text, skipped, created_at"

namespace varno::db {

// Operations: each takes the handle's lock for its whole run. Lists fail only when their
// statement cannot be prepared or bound; unreadable rows are left out and a failed step ends
// the list with the rows read so far. Skipped critiques are listed too, with their flag.

// The newest critiques of every novel. A negative limit lists them all.
Result<std::vector<Critique>> list_recent_critiques(NovelsDb& db, std::int64_t limit);
// The novel's critiques of one kind, newest first.
Result<std::vector<Critique>> list_critiques_by_novel(NovelsDb& db, std::int64_t novel_id, std::string const& ctype);
// The novel's critiques of one kind about one chapter, newest first.
Result<std::vector<Critique>> list_critiques_by_chapter(NovelsDb& db, std::int64_t novel_id, std::int64_t chapter_id,
    std::string const& ctype);
// One page of the novel's critiques, highest id first, each with its chapter's title and number
// (its own chapter, else its paragraph's) and its paragraph's number. A non-empty `q` keeps the
// critiques whose text or label is LIKE %q% (q unescaped: % and _ are wildcards).
Result<std::vector<CritiqueForReview>> list_review_critiques(NovelsDb& db, std::int64_t novel_id, std::string const& q,
    std::int64_t limit, std::int64_t offset);

// Stores an open critique and reads it back. An error when the insert fails (a missing novel,
// chapter or paragraph) or the read-back fails (the row then stays stored).
Result<Critique> insert_critique(NovelsDb& db, std::int64_t novel_id, std::optional<std::int64_t> chapter_id,
    std::optional<std::int64_t> para_id, std::string const& ctype, std::string const& label, std::string const& text);

// True when a row has the id (also when the flag already had that value); false when none has
// or the statement failed.
bool set_critique_skipped(NovelsDb& db, std::int64_t critique_id, bool skipped);
bool delete_critique(NovelsDb& db, std::int64_t critique_id);

// Command bodies ("set_critique_skipped" and "delete_critique" answer CommandResponse::flag of
// the operations above).

// By chapter when `chapter_id` is given, else every critique of the novel of that kind.
CommandResponse get_critiques(NovelsDb& db, std::int64_t novel_id, std::string const& ctype,
    std::optional<std::int64_t> chapter_id);
CommandResponse get_recent_critiques(NovelsDb& db, std::optional<std::int64_t> limit);   // limit 20
CommandResponse list_critiques_for_review(NovelsDb& db, std::int64_t novel_id, std::optional<std::string> const& q,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset);              // "", 50, 0
CommandResponse create_critique(NovelsDb& db, std::int64_t novel_id, std::optional<std::int64_t> chapter_id,
    std::optional<std::int64_t> para_id, std::string const& ctype, std::string const& text,
    std::optional<std::string> const& label);                                             // label ""

}

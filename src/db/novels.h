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

// Operations: each takes the handle's lock for its whole run.

// Inserts a novel and reads it back (counts 0). An error when the insert or the read-back
// fails; a row inserted before a failed read-back stays.
Result<Novel> insert_novel(NovelsDb& db, std::string const& title, std::string const& type,
    std::string const& language);

// Every novel with its chapter count and paragraph count (word_count), newest last_edited
// first (the same second: newest id first). Fails when the query cannot be prepared; a failed
// step ends the list.
Result<std::vector<Novel>> list_novels_with_counts(NovelsDb& db);

// Sets title and last_edited. Without a title nothing is touched and the answer is true.
// False when no row has the id or the statement fails.
bool update_novel(NovelsDb& db, std::int64_t novel_id, std::optional<std::string> const& title);

// Deletes the novel; its chapters, paragraphs, versions, critiques and knowledge go with it.
bool delete_novel(NovelsDb& db, std::int64_t novel_id);

// Command bodies. "update_novel" and "delete_novel" answer CommandResponse::flag of the
// operations above.
CommandResponse get_novels(NovelsDb& db);
CommandResponse create_novel(NovelsDb& db, std::string const& title, std::optional<std::string> const& language);

}

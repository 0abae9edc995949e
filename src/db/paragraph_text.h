#pragma once

#include "db/statement.h"

#include <cstdint>
#include <optional>

struct sqlite3;

// The statements an edit and a restore share. Call under the connection's lock.
namespace varno::db {

// The paragraph's stored text bytes; nothing when there is no such paragraph, the read fails
// or the column is not a blob.
std::optional<Bytes> read_stored_text(sqlite3* db, std::int64_t paragraph_id);

// The chapter the paragraph belongs to; nothing when there is no such paragraph.
std::optional<std::int64_t> read_paragraph_chapter(sqlite3* db, std::int64_t paragraph_id);

// The word count (word_counts.h) of a stored text as the lists read it; 0 for a row whose text
// is not a blob (no list shows it).
std::int64_t stored_word_count(std::optional<Bytes> const& stored);

// Adds (paragraph, bytes) to the versions, bytes exactly as given. Failure ignored.
void keep_as_version(sqlite3* db, std::int64_t paragraph_id, Bytes const& stored);

// Marks the paragraph's critiques with skipped 0 as skipped. Failure ignored.
void mark_critiques_skipped(sqlite3* db, std::int64_t paragraph_id);

// Writes the stored bytes with last_edited; true when a row changed.
bool write_stored_text(sqlite3* db, std::int64_t paragraph_id, Bytes const& stored);

}

/*
 * Runs the single-paragraph SQL steps on the caller's connection, so each one falls inside
 * whatever transaction the caller has open. Text moves through here as stored bytes, and only the
 * word count deciphers it. The two helper writes drop their result, while the text write reports
 * whether a row changed.
 */
#include "db/paragraph_text.h"

#include "db/cipher.h"
#include "db/word_counts.h"

namespace varno::db {

std::optional<Bytes> read_stored_text(sqlite3* db, std::int64_t paragraph_id)
{
    auto statement = Statement::prepare(db, "SELECT text FROM paragraphs WHERE id = ?1");
    // No row, a failed bind and a failed step look the same to the caller, who gets nothing in
    // each case.
    if (!statement || !statement->bind(1, paragraph_id) || statement->step() != Step::Row)
        return std::nullopt;
    return statement->blob(0);
}

std::optional<std::int64_t> read_paragraph_chapter(sqlite3* db, std::int64_t paragraph_id)
{
    auto statement = Statement::prepare(db, "SELECT chapter_id FROM paragraphs WHERE id = ?1");
    if (!statement || !statement->bind(1, paragraph_id) || statement->step() != Step::Row)
        return std::nullopt;
    return statement->int64(0);
}

std::int64_t stored_word_count(std::optional<Bytes> const& stored)
{
    // Counts the deciphered text, not the bytes. An absent text counts 0, so callers can subtract
    // the result without a check.
    return stored ? paragraph_word_count(decrypt_text(*stored)) : 0;
}

void keep_as_version(sqlite3* db, std::int64_t paragraph_id, Bytes const& stored)
{
    (void)execute(db, "INSERT INTO paragraph_versions (paragraph_id, old_text) VALUES (?1, ?2)", paragraph_id,
        stored);
}

void mark_critiques_skipped(sqlite3* db, std::int64_t paragraph_id)
{
    (void)execute(db, "UPDATE critiques SET skipped = 1 WHERE para_id = ?1 AND skipped = 0", paragraph_id);
}

bool write_stored_text(sqlite3* db, std::int64_t paragraph_id, Bytes const& stored)
{
    return execute_changed_row(db, "UPDATE paragraphs SET text = ?1, last_edited = datetime('now') WHERE id = ?2",
        stored, paragraph_id);
}

}

#pragma once

#include "common/result.h"

#include <cstdint>
#include <string_view>

struct sqlite3;

// The approximate word count of each chapter, kept in chapters.word_count so that listing the
// chapters deciphers nothing. NULL means not known: chapters of a file written before the column
// existed, until a listing counts them. Every write of this process that changes a chapter's
// paragraphs adjusts the figure in the same transaction; adding to NULL keeps it NULL. Writers
// that do not know the column (older builds) leave it as it was. Call everything under the
// connection's lock.
namespace varno::db {

// The count a paragraph adds to its chapter: its code points divided by 5.
std::int64_t paragraph_word_count(std::string_view text);

// Adds the column to a file that lacks it, all its chapters not known yet. Files that have it
// are left alone. An error when the file cannot be changed; the listing then counts as before.
Result<Done> add_word_count_column(sqlite3* db);

// Adds `delta` to the chapter's figure. When that fails the figure is made unknown, so that the
// next listing counts the chapter again rather than show a wrong number.
void add_chapter_words(sqlite3* db, std::int64_t chapter_id, std::int64_t delta);

// Counts and stores the figure of every chapter of the novel that has none. An error when the
// column is missing or a statement cannot be prepared.
Result<Done> fill_missing_word_counts(sqlite3* db, std::int64_t novel_id);

}

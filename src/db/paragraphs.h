#pragma once

#include "common/command_response.h"
#include "common/result.h"
#include "db/chapters.h"
#include "db/connection.h"
#include "db/records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varno::db {

// Lists: each takes the lock for its whole run, deciphers every text and leaves out rows
// whose text is not a blob or whose ids are not integers. An unknown id gives an empty list.
// An error when the statement cannot be prepared or bound; a failed step ends the list with
// the rows read so far.

// The chapter's paragraphs by paragraph_number.
Result<std::vector<Paragraph>> list_chapter_paragraphs(NovelsDb& db, std::int64_t chapter_id);
// Every paragraph of the novel by chapter_number, then paragraph_number.
Result<std::vector<NovelParagraphRow>> list_novel_paragraphs(NovelsDb& db, std::int64_t novel_id);
// The chapter's paragraph texts by paragraph_number.
Result<std::vector<ChapterParagraphRow>> list_chapter_paragraph_texts(NovelsDb& db, std::int64_t chapter_id);

// Enciphers the text, inserts the paragraph with exactly that number (duplicates allowed) and
// reads it back. An error when the chapter does not exist, the random source fails, or the
// insert or read-back fails.
Result<Paragraph> insert_paragraph(NovelsDb& db, std::int64_t chapter_id, std::int64_t paragraph_number,
    std::string const& text);

// Replaces the text. Unchanged text: true and nothing is written. Otherwise, as one
// transaction: the replaced stored bytes become a version, the paragraph keeps only its two
// newest versions, its open critiques are marked skipped and the new text is written with
// last_edited. False (and nothing written) when no paragraph has the id or the write fails.
bool update_paragraph(NovelsDb& db, std::int64_t paragraph_id, std::string const& text);

// Deletes the paragraph with its versions and critiques; the others keep their numbers.
bool delete_paragraph(NovelsDb& db, std::int64_t paragraph_id);

// Sets each listed paragraph's number (last_edited unchanged) in one transaction; a failing
// pair is skipped. True unless the commit fails (nothing is then saved).
bool set_paragraph_numbers(NovelsDb& db, std::vector<NumberIdPair> const& pairs);

// Command bodies. "update_paragraph" and "delete_paragraph" answer CommandResponse::flag of
// the operations above.
CommandResponse get_paragraphs(NovelsDb& db, std::int64_t chapter_id);
CommandResponse create_paragraph(NovelsDb& db, std::int64_t chapter_id, std::int64_t paragraph_number,
    std::string const& text);
CommandResponse update_paragraphs_order(NovelsDb& db, std::vector<std::vector<std::int64_t>> const& updates);

}

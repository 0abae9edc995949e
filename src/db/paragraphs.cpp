/*
 * Lists, inserts, edits, deletes and renumbers paragraphs, then wraps some of these operations as
 * command answers. Lists take the connection's lock, run one SELECT and turn each row into a
 * record with plain text. Writers take the lock first and open a transaction inside it. Those that
 * change text also pass the difference in words to add_chapter_words before the commit, so the
 * paragraph and its chapter's total change together.
 */
#include "db/paragraphs.h"

#include "common/utf8.h"
#include "db/cipher.h"
#include "db/list_response.h"
#include "db/log.h"
#include "db/paragraph_text.h"
#include "db/row_list.h"
#include "db/statement.h"
#include "db/texts.h"
#include "db/transaction.h"
#include "db/word_counts.h"

namespace varno::db {

namespace {

// One list read under the connection's lock.
template<typename Mapper>
auto list_by_id(NovelsDb& db, std::string_view operation, std::string_view sql, std::int64_t id, Mapper read)
{
    // Held until list_rows has finished, and so also while the mapper deciphers each row.
    std::lock_guard lock(db.mutex());
    return list_rows(db.connection(), operation, read, sql, id);
}

// Reads columns by position: the order here must match the SELECT in list_novel_paragraphs, and a
// column moved in one must move in the other.
std::optional<NovelParagraphRow> read_novel_paragraph_row(Statement const& row)
{
    auto chapter_id = row.int64(0);
    auto chapter_number = row.int64(1);
    auto paragraph_id = row.int64(2);
    auto paragraph_number = row.int64(3);
    auto stored = row.blob(4);
    if (!chapter_id || !chapter_number || !paragraph_id || !paragraph_number || !stored)
        return std::nullopt;
    return NovelParagraphRow { .chapter_id = *chapter_id, .chapter_number = *chapter_number,
        .paragraph_id = *paragraph_id, .paragraph_number = *paragraph_number, .text = decrypt_text(*stored) };
}

// Paired by position with the SELECT in list_chapter_paragraph_texts.
std::optional<ChapterParagraphRow> read_chapter_paragraph_row(Statement const& row)
{
    auto id = row.int64(0);
    auto paragraph_number = row.int64(1);
    auto stored = row.blob(2);
    if (!id || !paragraph_number || !stored)
        return std::nullopt;
    return ChapterParagraphRow { .id = *id, .paragraph_number = *paragraph_number, .text = decrypt_text(*stored) };
}

}

// The column order is the one read_paragraph expects; insert_paragraph's read-back selects the
// same six columns.
Result<std::vector<Paragraph>> list_chapter_paragraphs(NovelsDb& db, std::int64_t chapter_id)
{
    return list_by_id(db, "list_chapter_paragraphs",
        "SELECT id, chapter_id, paragraph_number, text, created_at, last_edited"
        " FROM paragraphs WHERE chapter_id = ?1 ORDER BY paragraph_number",
        chapter_id, read_paragraph);
}

// Only the two numbers order the rows. Two chapters with the same chapter_number would have their
// paragraphs mixed by paragraph_number, since the chapter id is not part of the sort.
Result<std::vector<NovelParagraphRow>> list_novel_paragraphs(NovelsDb& db, std::int64_t novel_id)
{
    return list_by_id(db, "list_novel_paragraphs",
        "SELECT ch.id, ch.chapter_number, p.id, p.paragraph_number, p.text"
        " FROM paragraphs p JOIN chapters ch ON ch.id = p.chapter_id"
        " WHERE ch.novel_id = ?1 ORDER BY ch.chapter_number, p.paragraph_number",
        novel_id, read_novel_paragraph_row);
}

// Selects no chapter id or times, so it needs its own mapper instead of read_paragraph.
Result<std::vector<ChapterParagraphRow>> list_chapter_paragraph_texts(NovelsDb& db, std::int64_t chapter_id)
{
    return list_by_id(db, "list_chapter_paragraph_texts",
        "SELECT id, paragraph_number, text FROM paragraphs WHERE chapter_id = ?1 ORDER BY paragraph_number",
        chapter_id, read_chapter_paragraph_row);
}

Result<Paragraph> insert_paragraph(NovelsDb& db, std::int64_t chapter_id, std::int64_t paragraph_number,
    std::string const& text)
{
    // Done before the lock is taken: a cipher failure returns without touching the database, and
    // other users of the connection do not wait for the work.
    auto stored = encrypt_text(text);
    if (!stored)
        return stored.error();
    // encrypt_text stores invalid UTF-8 in its lossy decoding: count what is stored.
    std::int64_t const words = paragraph_word_count(is_valid_utf8(text) ? text : decode_utf8_lossy(text));
    // Declared before the transaction and so destroyed after it: the transaction object is gone by
    // the time the lock is released. The other writers keep the same order.
    std::lock_guard lock(db.mutex());
    Transaction transaction(db.connection());
    auto inserted = execute(db.connection(),
        "INSERT INTO paragraphs (chapter_id, paragraph_number, text) VALUES (?1, ?2, ?3)", chapter_id,
        paragraph_number, *stored);
    if (!inserted)
        return inserted.error();
    add_chapter_words(db.connection(), chapter_id, words);
    // The read-back comes after this commit, so an error from it does not undo the insert. The
    // error text is fetched while the lock is still held, before another caller can use the
    // connection.
    if (!transaction.commit())
        return Error { "insert_paragraph: commit: " + error_text(db.connection()) };
    // The words' UPDATE leaves the last inserted row id alone.
    return read_back(db.connection(), read_paragraph,
        "SELECT id, chapter_id, paragraph_number, text, created_at, last_edited FROM paragraphs WHERE id = ?1");
}

// Works in the order read, keep the old bytes, prune, mark critiques, write, adjust the chapter's
// words, commit. Each early false leaves before the commit.
bool update_paragraph(NovelsDb& db, std::int64_t paragraph_id, std::string const& text)
{
    std::lock_guard lock(db.mutex());
    sqlite3* connection = db.connection();
    Transaction transaction(connection);

    // Nothing here does not end the edit. With an unknown id the write below changes no row and
    // the answer is false. A row whose text is not a blob is still overwritten, but gets no
    // version and counts as 0 old words.
    auto const current = read_stored_text(connection, paragraph_id);
    std::int64_t old_words = 0;
    if (current) {
        std::string const old_text = decrypt_text(*current);
        // Compares plain texts, because enciphering draws on a random source and equal texts need
        // not have equal bytes. Nothing has been written yet, so no commit is needed.
        if (old_text == text)
            return true;
        old_words = paragraph_word_count(old_text);
        // The version is added before the pruning so that it counts as one of the two kept. With
        // versions 4 and 7 present and 9 just added, the DELETE keeps 9 and 7 and removes 4.
        keep_as_version(connection, paragraph_id, *current);
        (void)execute(connection,
            "DELETE FROM paragraph_versions WHERE paragraph_id = ?1 AND id NOT IN ("
            " SELECT id FROM paragraph_versions WHERE paragraph_id = ?1 ORDER BY id DESC LIMIT 2)",
            paragraph_id);
    }
    // Runs even when there was no readable old text; it belongs to the same transaction as the
    // write below.
    mark_critiques_skipped(connection, paragraph_id);

    auto stored = encrypt_text(text);
    if (!stored) {
        log_failure("update_paragraph", stored.error());
        return false;
    }
    if (!write_stored_text(connection, paragraph_id, *stored))
        return false;
    // Adds only the difference: going from 12 words to 9 adds -3. The new count is taken from the
    // enciphered bytes, not from the argument, so it matches what a later read of the row will
    // count.
    if (auto chapter_id = read_paragraph_chapter(connection, paragraph_id))
        add_chapter_words(connection, *chapter_id, stored_word_count(*stored) - old_words);
    return transaction.commit();
}

bool delete_paragraph(NovelsDb& db, std::int64_t paragraph_id)
{
    std::lock_guard lock(db.mutex());
    sqlite3* connection = db.connection();
    Transaction transaction(connection);
    // The chapter and the word count must be read before the DELETE, since afterwards there is no
    // row to read them from.
    auto const chapter_id = read_paragraph_chapter(connection, paragraph_id);
    std::int64_t const words = chapter_id ? stored_word_count(read_stored_text(connection, paragraph_id)) : 0;
    // An unknown id changes no row and ends here, before the chapter's words are touched.
    if (!execute_changed_row(connection, "DELETE FROM paragraphs WHERE id = ?1", paragraph_id))
        return false;
    // Takes the whole count back: a paragraph of 9 words adds -9.
    if (chapter_id)
        add_chapter_words(connection, *chapter_id, -words);
    return transaction.commit();
}

// Applies the pairs one by one in the given order, so when an id is listed twice the later number
// wins: numbers 1 and then 2 for id 7 leave it at 2. An id without a row changes nothing, and an
// empty list still goes through the commit.
bool set_paragraph_numbers(NovelsDb& db, std::vector<NumberIdPair> const& pairs)
{
    std::lock_guard lock(db.mutex());
    Transaction transaction(db.connection());
    for (auto const& pair : pairs)
        (void)execute(db.connection(), "UPDATE paragraphs SET paragraph_number = ?1 WHERE id = ?2", pair.number,
            pair.id);
    // A failing pair is skipped; a failing commit (the file found damaged) saved nothing.
    return transaction.commit();
}

CommandResponse get_paragraphs(NovelsDb& db, std::int64_t chapter_id)
{
    return list_response("get_paragraphs", list_chapter_paragraphs(db, chapter_id));
}

// The detailed error goes to the log only; the caller gets the fixed text.
CommandResponse create_paragraph(NovelsDb& db, std::int64_t chapter_id, std::int64_t paragraph_number,
    std::string const& text)
{
    auto paragraph = insert_paragraph(db, chapter_id, paragraph_number, text);
    if (!paragraph) {
        log_failure("create_paragraph", paragraph.error());
        return CommandResponse::failure(texts::create_paragraph_failed);
    }
    return CommandResponse::ok(*paragraph);
}

// The raw lists are first turned into pairs, and only those pairs reach the database.
CommandResponse update_paragraphs_order(NovelsDb& db, std::vector<std::vector<std::int64_t>> const& updates)
{
    return CommandResponse::flag(set_paragraph_numbers(db, pairs_from_order_updates(updates)));
}

}

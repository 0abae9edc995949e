/*
 * Lists, adds, renames, renumbers and deletes the chapters of a novel. The operations take the
 * handle's mutex themselves, and the command bodies at the end take no lock but wrap an
 * operation's result in a CommandResponse. Listing first tries the word counts stored with the
 * chapters and, if those cannot be used for the whole novel, deciphers the paragraphs and counts
 * again. The helpers that take a bare sqlite3 connection rely on the caller already holding the
 * lock.
 */
#include "db/chapters.h"

#include "db/cipher.h"
#include "db/list_response.h"
#include "db/log.h"
#include "db/statement.h"
#include "db/texts.h"
#include "db/transaction.h"
#include "db/word_counts.h"

#include <unordered_map>

namespace varno::db {

// The inner order is number first, id second: [[3, 17], [4], [5, 9, 1]] gives number 3 for id 17
// and number 5 for id 9.
std::vector<NumberIdPair> pairs_from_order_updates(std::vector<std::vector<std::int64_t>> const& updates)
{
    std::vector<NumberIdPair> pairs;
    pairs.reserve(updates.size());
    for (auto const& update : updates) {
        if (update.size() >= 2)
            pairs.push_back(NumberIdPair { .number = update[0], .id = update[1] });
    }
    return pairs;
}

namespace {

// Approximate word counts of the novel's chapters, by chapter id, from every paragraph: for a
// file whose kept counts cannot be used (word_counts.h). Call under the lock.
Result<std::unordered_map<std::int64_t, std::int64_t>> chapter_word_counts(sqlite3* connection, std::int64_t novel_id)
{
    auto statement = Statement::prepare(connection,
        "SELECT p.chapter_id, p.text FROM paragraphs p"
        " JOIN chapters ch ON ch.id = p.chapter_id WHERE ch.novel_id = ?1");
    if (!statement)
        return statement.error();
    if (!statement->bind(1, novel_id))
        return Error { "bind novel_id" };
    std::unordered_map<std::int64_t, std::int64_t> counts;
    while (statement->step() == Step::Row) {
        auto chapter_id = statement->int64(0);
        auto stored = statement->blob(1);
        if (!chapter_id || !stored)
            continue;
        // The text is stored enciphered, so SQL cannot measure it and each paragraph is deciphered
        // here. A new map entry starts at 0; a chapter without readable paragraphs gets no entry
        // at all.
        counts[*chapter_id] += paragraph_word_count(decrypt_text(*stored));
    }
    return counts;
}

}

namespace {

// Split in two so that list_with_kept_counts can add ch.word_count as the last column while the
// fallback query leaves it out. COUNT(p.id) skips the NULL row the LEFT JOIN makes for a chapter
// without paragraphs, giving 0 where COUNT(*) would give 1.
constexpr std::string_view chapters_sql_start =
    "SELECT ch.id, ch.novel_id, ch.chapter_number, ch.title, ch.created_at, ch.last_edited,"
    " COUNT(p.id) AS paragraph_count";
constexpr std::string_view chapters_sql_end =
    " FROM chapters ch LEFT JOIN paragraphs p ON p.chapter_id = ch.id"
    " WHERE ch.novel_id = ?1"
    " GROUP BY ch.id ORDER BY ch.chapter_number ASC";

// The chapters with the figures kept in chapters.word_count. Nothing when the column is missing
// or a chapter's figure is not known (it could not be stored): the caller then counts.
std::optional<std::vector<Chapter>> list_with_kept_counts(sqlite3* connection, std::int64_t novel_id)
{
    // Must come before the query below, which would otherwise read figures that have not been
    // filled in yet.
    if (!fill_missing_word_counts(connection, novel_id))
        return std::nullopt;
    auto statement = Statement::prepare(connection,
        std::string(chapters_sql_start) + ", ch.word_count" + std::string(chapters_sql_end));
    if (!statement || !statement->bind(1, novel_id))
        return std::nullopt;
    std::vector<Chapter> chapters;
    while (statement->step() == Step::Row) {
        if (auto chapter = read_chapter(*statement)) {
            // One unknown figure drops the whole list, so kept and freshly counted figures are not
            // mixed in one answer.
            if (!chapter->word_count)
                return std::nullopt;
            chapters.push_back(std::move(*chapter));
        }
    }
    return chapters;
}

}

Result<std::vector<Chapter>> list_chapters_with_counts(NovelsDb& db, std::int64_t novel_id)
{
    // Held across both attempts, so the chapter list and the word counts of the fallback are read
    // without another locked operation on this handle changing rows in between.
    std::lock_guard lock(db.mutex());
    if (auto chapters = list_with_kept_counts(db.connection(), novel_id))
        return std::move(*chapters);

    auto statement = Statement::prepare(db.connection(),
        std::string(chapters_sql_start) + std::string(chapters_sql_end));
    if (!statement)
        return statement.error();
    if (!statement->bind(1, novel_id))
        return Error { "list_chapters_with_counts: bind novel_id" };
    std::vector<Chapter> chapters;
    while (statement->step() == Step::Row) {
        if (auto chapter = read_chapter(*statement))
            chapters.push_back(std::move(*chapter));
    }
    auto words = chapter_word_counts(db.connection(), novel_id);
    if (!words)
        return words.error();
    for (auto& chapter : chapters) {
        auto found = words->find(chapter.id);
        // No entry means no paragraph was counted, which is a count of 0 and not an unknown one.
        chapter.word_count = found == words->end() ? 0 : found->second;
    }
    return chapters;
}

Result<Chapter> insert_chapter(NovelsDb& db, std::int64_t novel_id, std::int64_t chapter_number,
    std::string const& title)
{
    // The read-back is given only the connection and no id, so it has to stay under the same lock
    // as the insert: another insert in between would change which row is the last one.
    std::lock_guard lock(db.mutex());
    auto inserted = execute(db.connection(),
        "INSERT INTO chapters (novel_id, chapter_number, title) VALUES (?1, ?2, ?3)", novel_id, chapter_number,
        title);
    if (!inserted)
        return inserted.error();
    auto chapter = read_back(db.connection(), read_chapter,
        "SELECT id, novel_id, chapter_number, title, created_at, last_edited FROM chapters WHERE id = ?1");
    // The read-back query does not select the two counts; a chapter just created has no
    // paragraphs, so both are 0.
    if (chapter) {
        chapter->paragraph_count = 0;
        chapter->word_count = 0;
    }
    return chapter;
}

bool update_chapter_title(NovelsDb& db, std::int64_t chapter_id, std::string const& title)
{
    std::lock_guard lock(db.mutex());
    return execute_changed_row(db.connection(),
        "UPDATE chapters SET title = ?1, last_edited = datetime('now') WHERE id = ?2", title, chapter_id);
}

// Changes this one row only; the numbers of the other chapters do not shift to make room.
bool update_chapter_number(NovelsDb& db, std::int64_t chapter_id, std::int64_t number)
{
    std::lock_guard lock(db.mutex());
    return execute_changed_row(db.connection(),
        "UPDATE chapters SET chapter_number = ?1, last_edited = datetime('now') WHERE id = ?2", number, chapter_id);
}

bool renumber_chapters(NovelsDb& db, std::vector<NumberIdPair> const& pairs)
{
    std::lock_guard lock(db.mutex());
    // Declared after the lock and so destroyed before it: the transaction is over by the time
    // another thread can use the connection. Pairs run in order, so for a repeated id the last
    // number wins.
    Transaction transaction(db.connection());
    for (auto const& pair : pairs)
        (void)execute(db.connection(), "UPDATE chapters SET chapter_number = ?1 WHERE id = ?2", pair.number, pair.id);
    // A failing pair is skipped; a failing commit (the file found damaged) saved nothing.
    return transaction.commit();
}

// The statement names only the chapters table, so the removal of dependent rows rests on the
// database schema and not on code here.
bool delete_chapter(NovelsDb& db, std::int64_t chapter_id)
{
    std::lock_guard lock(db.mutex());
    return execute_changed_row(db.connection(), "DELETE FROM chapters WHERE id = ?1", chapter_id);
}

CommandResponse get_chapters(NovelsDb& db, std::int64_t novel_id)
{
    return list_response("get_chapters", list_chapters_with_counts(db, novel_id));
}

CommandResponse create_chapter(NovelsDb& db, std::int64_t novel_id, std::int64_t chapter_number,
    std::optional<std::string> const& title)
{
    // A missing title is stored as "". On failure the detailed error goes to the log and the
    // caller gets the fixed text.
    auto chapter = insert_chapter(db, novel_id, chapter_number, title.value_or(std::string()));
    if (!chapter) {
        log_failure("create_chapter", chapter.error());
        return CommandResponse::failure(texts::create_chapter_failed);
    }
    return CommandResponse::ok(*chapter);
}

CommandResponse update_chapters_order(NovelsDb& db, std::vector<std::vector<std::int64_t>> const& updates)
{
    // The flag reports the commit, not the single pairs: it can be true although some pairs were
    // skipped.
    return CommandResponse::flag(renumber_chapters(db, pairs_from_order_updates(updates)));
}

}

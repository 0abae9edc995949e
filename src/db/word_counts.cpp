/*
 * Keeps a stored word figure per chapter by counting paragraphs in full once and moving the figure
 * by deltas afterwards. The added column holds NULL for existing chapters, and that NULL is the
 * mark by which fill_missing_word_counts finds the chapters it must decipher and sum.
 * add_chapter_words opens no transaction of its own, so its change belongs to whichever one the
 * caller has open.
 */
#include "db/word_counts.h"

#include "common/utf8.h"
#include "db/cipher.h"
#include "db/statement.h"
#include "db/transaction.h"

#include <sqlite3.h>

#include <map>
#include <string>

namespace varno::db {

namespace {

bool has_word_count_column(sqlite3* db)
{
    auto statement = Statement::prepare(db, "SELECT 1 FROM pragma_table_info('chapters') WHERE name = 'word_count'");
    return statement && statement->step() == Step::Row;
}

}

std::int64_t paragraph_word_count(std::string_view text)
{
    // Integer division rounds each paragraph down by itself: 9 code points give 1, so two such
    // paragraphs add 2, though 18 / 5 would be 3. A delta must therefore be the difference of
    // whole-paragraph counts.
    return static_cast<std::int64_t>(count_code_points(text) / 5);
}

Result<Done> add_word_count_column(sqlite3* db)
{
    if (has_word_count_column(db))
        return Done {};
    // New chapters start at 0 by the default; the chapters already there are not known yet.
    Transaction transaction(db);
    if (auto added = execute_batch(db, "ALTER TABLE chapters ADD COLUMN word_count INTEGER DEFAULT 0;"
                                       "UPDATE chapters SET word_count = NULL;");
        !added)
        return added.error();
    if (!transaction.commit())
        return Error { "add_word_count_column: commit: " + error_text(db) };
    return Done {};
}

void add_chapter_words(sqlite3* db, std::int64_t chapter_id, std::int64_t delta)
{
    if (delta == 0)
        return;
    // In SQL NULL plus a number is NULL, so a chapter not yet counted passes through here
    // unchanged.
    if (execute(db, "UPDATE chapters SET word_count = word_count + ?1 WHERE id = ?2", delta, chapter_id))
        return;
    (void)execute(db, "UPDATE chapters SET word_count = NULL WHERE id = ?1", chapter_id);
}

Result<Done> fill_missing_word_counts(sqlite3* db, std::int64_t novel_id)
{
    auto missing = Statement::prepare(db, "SELECT id FROM chapters WHERE novel_id = ?1 AND word_count IS NULL");
    if (!missing)
        return missing.error();
    if (!missing->bind(1, novel_id))
        return Error { "fill_missing_word_counts: bind novel_id" };
    // Starting each chapter at 0 lets one without paragraphs get a stored 0; otherwise it would
    // stay NULL and be looked up again at every call.
    std::map<std::int64_t, std::int64_t> counts;
    while (missing->step() == Step::Row) {
        if (auto id = missing->int64(0))
            counts.emplace(*id, 0);
    }
    if (counts.empty())
        return Done {};

    // A text that is not a blob is not a paragraph any list shows: it counts 0.
    auto texts = Statement::prepare(db,
        "SELECT p.chapter_id, p.text FROM paragraphs p JOIN chapters ch ON ch.id = p.chapter_id"
        " WHERE ch.novel_id = ?1 AND ch.word_count IS NULL");
    if (!texts)
        return texts.error();
    if (!texts->bind(1, novel_id))
        return Error { "fill_missing_word_counts: bind novel_id" };
    while (texts->step() == Step::Row) {
        auto chapter_id = texts->int64(0);
        auto stored = texts->blob_view(1);
        if (!chapter_id || !stored)
            continue;
        if (auto found = counts.find(*chapter_id); found != counts.end())
            found->second += paragraph_word_count(decrypt_text(*stored));
    }

    // Writing starts after both queries have run, since storing a figure changes which rows their
    // IS NULL condition selects.
    Transaction transaction(db);
    for (auto const& [chapter_id, words] : counts)
        (void)execute(db, "UPDATE chapters SET word_count = ?1 WHERE id = ?2", words, chapter_id);
    if (!transaction.commit())
        return Error { "fill_missing_word_counts: commit: " + error_text(db) };
    return Done {};
}

}

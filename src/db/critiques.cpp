/*
 * Reads and writes the critiques table and turns the results into command answers. The code has
 * two layers: operations take the connection's lock and run their SQL under it, while the command
 * bodies fill in defaults for absent arguments, call one operation and wrap its result. The mutex
 * is not recursive, so a command body must not lock before calling down, and no operation may call
 * another.
 */
#include "db/critiques.h"

#include "db/list_response.h"
#include "db/log.h"
#include "db/row_list.h"
#include "db/statement.h"
#include "db/texts.h"

#include <mutex>

namespace varno::db {

Result<std::vector<Critique>> list_recent_critiques(NovelsDb& db, std::int64_t limit)
{
    std::lock_guard lock(db.mutex());
    return list_rows(db.connection(), "list_recent_critiques", read_critique,
        "SELECT " VARNO_CRITIQUE_COLUMNS " FROM critiques ORDER BY created_at DESC LIMIT ?1", limit);
}

Result<std::vector<Critique>> list_critiques_by_novel(NovelsDb& db, std::int64_t novel_id, std::string const& ctype)
{
    std::lock_guard lock(db.mutex());
    return list_rows(db.connection(), "list_critiques_by_novel", read_critique,
        "SELECT " VARNO_CRITIQUE_COLUMNS " FROM critiques WHERE novel_id = ?1 AND ctype = ?2 ORDER BY created_at DESC",
        novel_id, ctype);
}

Result<std::vector<Critique>> list_critiques_by_chapter(NovelsDb& db, std::int64_t novel_id, std::int64_t chapter_id,
    std::string const& ctype)
{
    std::lock_guard lock(db.mutex());
    // Comparing with chapter_id also drops critiques whose chapter_id is null, such as one stored
    // with a paragraph id alone, because a comparison with null is not true in SQL.
    return list_rows(db.connection(), "list_critiques_by_chapter", read_critique,
        "SELECT " VARNO_CRITIQUE_COLUMNS " FROM critiques WHERE novel_id = ?1 AND chapter_id = ?2 AND ctype = ?3"
        " ORDER BY created_at DESC",
        novel_id, chapter_id, ctype);
}

Result<std::vector<CritiqueForReview>> list_review_critiques(NovelsDb& db, std::int64_t novel_id, std::string const& q,
    std::int64_t limit, std::int64_t offset)
{
    std::lock_guard lock(db.mutex());
    // The left joins keep critiques that have no chapter or paragraph. With chapter_id null and
    // para_id 7, ch gives nulls and COALESCE takes the title and number from pch, the chapter of
    // paragraph 7. An empty q makes the ?2 test true and switches the filter off; "sea" binds
    // '%sea%' once as ?3 for both LIKEs. Ordering by the unique id keeps ties from shifting rows
    // between pages.
    return list_rows(db.connection(), "list_review_critiques", read_critique_for_review,
        "SELECT c.id, c.ctype, c.chapter_id, c.para_id, c.label, c.text, c.skipped, c.created_at,"
        " COALESCE(ch.title, pch.title) AS chapter_title,"
        " COALESCE(ch.chapter_number, pch.chapter_number) AS chapter_number,"
        " p.paragraph_number"
        " FROM critiques c"
        " LEFT JOIN chapters ch ON ch.id = c.chapter_id"
        " LEFT JOIN paragraphs p ON p.id = c.para_id"
        " LEFT JOIN chapters pch ON pch.id = p.chapter_id"
        " WHERE c.novel_id = ?1 AND (?2 = '' OR c.text LIKE ?3 OR c.label LIKE ?3)"
        " ORDER BY c.id DESC LIMIT ?4 OFFSET ?5",
        novel_id, q, "%" + q + "%", limit, offset);
}

Result<Critique> insert_critique(NovelsDb& db, std::int64_t novel_id, std::optional<std::int64_t> chapter_id,
    std::optional<std::int64_t> para_id, std::string const& ctype, std::string const& label, std::string const& text)
{
    std::lock_guard lock(db.mutex());
    auto inserted = execute(db.connection(),
        "INSERT INTO critiques (novel_id, chapter_id, para_id, ctype, label, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        novel_id, chapter_id, para_id, ctype, label, text);
    if (!inserted)
        return Error { "insert_critique: " + inserted.error().what };
    // No id is passed for ?1, so read_back has only the connection to find the new row by. The
    // lock from the insert must still be held here, or another insert could come between.
    return read_back(db.connection(), read_critique, "SELECT " VARNO_CRITIQUE_COLUMNS " FROM critiques WHERE id = ?1");
}

bool set_critique_skipped(NovelsDb& db, std::int64_t critique_id, bool skipped)
{
    std::lock_guard lock(db.mutex());
    // SQLite counts a matched row as changed even when the value stays the same, so repeating the
    // call still reports true.
    return execute_changed_row(db.connection(), "UPDATE critiques SET skipped = ?1 WHERE id = ?2", skipped ? 1 : 0,
        critique_id);
}

bool delete_critique(NovelsDb& db, std::int64_t critique_id)
{
    std::lock_guard lock(db.mutex());
    return execute_changed_row(db.connection(), "DELETE FROM critiques WHERE id = ?1", critique_id);
}

CommandResponse get_critiques(NovelsDb& db, std::int64_t novel_id, std::string const& ctype,
    std::optional<std::int64_t> chapter_id)
{
    if (chapter_id)
        return list_response("get_critiques", list_critiques_by_chapter(db, novel_id, *chapter_id, ctype));
    return list_response("get_critiques", list_critiques_by_novel(db, novel_id, ctype));
}

CommandResponse get_recent_critiques(NovelsDb& db, std::optional<std::int64_t> limit)
{
    // Only an absent limit becomes 20; a given 0 is passed on and yields an empty list.
    return list_response("get_recent_critiques", list_recent_critiques(db, limit.value_or(20)));
}

CommandResponse list_critiques_for_review(NovelsDb& db, std::int64_t novel_id, std::optional<std::string> const& q,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset)
{
    return list_response("list_critiques_for_review",
        list_review_critiques(db, novel_id, q.value_or(std::string()), limit.value_or(50), offset.value_or(0)));
}

CommandResponse create_critique(NovelsDb& db, std::int64_t novel_id, std::optional<std::int64_t> chapter_id,
    std::optional<std::int64_t> para_id, std::string const& ctype, std::string const& text,
    std::optional<std::string> const& label)
{
    // The operation takes label before text, the command text before label. Both are strings, so
    // swapped arguments would still compile.
    auto critique = insert_critique(db, novel_id, chapter_id, para_id, ctype, label.value_or(std::string()), text);
    if (!critique) {
        log_failure("create_critique", critique.error());
        return CommandResponse::failure(texts::save_critique_failed);
    }
    return CommandResponse::ok(*critique);
}

}

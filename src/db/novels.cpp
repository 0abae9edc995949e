/*
 * Creates, lists, renames and deletes novels. Each operation that touches the database locks the
 * handle first, and the command bodies wrap an operation's result in a response. The counts are
 * not read from the novel row: the list computes them in its query, and a new novel gets zeros.
 */
#include "db/novels.h"

#include "db/list_response.h"
#include "db/log.h"
#include "db/statement.h"
#include "db/texts.h"

namespace varno::db {

Result<Novel> insert_novel(NovelsDb& db, std::string const& title, std::string const& type,
    std::string const& language)
{
    // Covers the insert and the read-back together, so that no other insert comes between them.
    std::lock_guard lock(db.mutex());
    auto inserted = execute(db.connection(), "INSERT INTO novels (title, type, language) VALUES (?1, ?2, ?3)",
        title, type, language);
    if (!inserted)
        return inserted.error();
    auto novel = read_back(db.connection(), read_novel,
        "SELECT id, title, type, language, created_at, last_edited FROM novels WHERE id = ?1");
    if (novel) {
        // The query above selects no counts, and a novel just inserted has no chapters yet.
        novel->chapter_count = 0;
        novel->word_count = 0;
    }
    return novel;
}

Result<std::vector<Novel>> list_novels_with_counts(NovelsDb& db)
{
    std::lock_guard lock(db.mutex());
    // The inner query yields one row per chapter, so joining it does not multiply the sums. The
    // left join keeps novels without chapters: their COUNT is 0 and their SUM is null, which
    // COALESCE turns into 0. Novels edited at the same time are ordered by the higher id first.
    auto statement = Statement::prepare(db.connection(),
        "SELECT n.id, n.title, n.type, n.language, n.created_at, n.last_edited,"
        " COUNT(DISTINCT c.id) AS chapter_count, COALESCE(SUM(c.wc), 0) AS word_count"
        " FROM novels n"
        " LEFT JOIN (SELECT ch.id, ch.novel_id,"
        "   (SELECT COUNT(*) FROM paragraphs p WHERE p.chapter_id = ch.id) AS wc"
        "   FROM chapters ch) c ON c.novel_id = n.id"
        " GROUP BY n.id ORDER BY n.last_edited DESC, n.id DESC");
    if (!statement)
        return statement.error();
    std::vector<Novel> novels;
    while (statement->step() == Step::Row) {
        // A row that cannot be read is left out, and the list goes on.
        if (auto novel = read_novel(*statement))
            novels.push_back(std::move(*novel));
    }
    return novels;
}

bool update_novel(NovelsDb& db, std::int64_t novel_id, std::optional<std::string> const& title)
{
    // Without a title this reports success before taking the lock, and last_edited stays as it
    // was.
    if (!title)
        return true;
    std::lock_guard lock(db.mutex());
    return execute_changed_row(db.connection(), "UPDATE novels SET title = ?1, last_edited = datetime('now') WHERE id = ?2",
        *title, novel_id);
}

bool delete_novel(NovelsDb& db, std::int64_t novel_id)
{
    std::lock_guard lock(db.mutex());
    return execute_changed_row(db.connection(), "DELETE FROM novels WHERE id = ?1", novel_id);
}

CommandResponse get_novels(NovelsDb& db)
{
    return list_response("get_novels", list_novels_with_counts(db));
}

CommandResponse create_novel(NovelsDb& db, std::string const& title, std::optional<std::string> const& language)
{
    // Novels created by this command get the fixed type "user"; an import passes its own type.
    auto novel = insert_novel(db, title, "user", language.value_or("ar"));
    if (!novel) {
        log_failure("create_novel", novel.error());
        return CommandResponse::failure(texts::create_novel_failed);
    }
    return CommandResponse::ok(*novel);
}

}

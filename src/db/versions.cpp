/*
 * Lists, restores and deletes the earlier texts kept for paragraphs. The chapter and novel lists
 * share one routine that reads the rows, then gathers neighbouring rows of the same paragraph into
 * a JSON group. A restore first keeps the current text as a version and then writes the old one
 * back in its stored form, with the chapter's word count adjusted in the same transaction. Each
 * database operation takes the connection's lock itself, and the command functions at the end turn
 * list results into responses.
 */
#include "db/versions.h"

#include "db/cipher.h"
#include "db/list_response.h"
#include "db/log.h"
#include "db/paragraph_text.h"
#include "db/statement.h"
#include "db/texts.h"
#include "db/transaction.h"
#include "db/word_counts.h"

namespace varno::db {

namespace {

// One version row of a grouping list, old_text still enciphered.
struct GroupRow {
    std::int64_t version_id {};
    std::int64_t paragraph_id {};
    std::int64_t paragraph_number {};
    // Read only for a novel's list; in a chapter's list the number stays 0 and the title empty.
    std::int64_t chapter_number {};
    std::string chapter_title;
    Bytes old_text;
    std::string created_at;
};

// Tells which columns the query selects: a novel's query has the chapter number and title at 3 and
// 4, which moves old_text from column 3 to 5.
enum class GroupScope { Chapter, Novel };

// Reads by position, so the column order of both queries below must match. A row with a missing or
// wrongly typed required column gives nullopt and is left out of the list.
std::optional<GroupRow> read_group_row(Statement const& row, GroupScope scope)
{
    auto version_id = row.int64(0);
    auto paragraph_id = row.int64(1);
    auto paragraph_number = row.int64(2);
    if (!version_id || !paragraph_id || !paragraph_number)
        return std::nullopt;
    GroupRow result;
    result.version_id = *version_id;
    result.paragraph_id = *paragraph_id;
    result.paragraph_number = *paragraph_number;
    int next = 3;
    if (scope == GroupScope::Novel) {
        auto chapter_number = row.int64(3);
        // Two layers: the outer is empty when the column cannot be read, which drops the row; the
        // inner is empty when there is no title, which becomes "".
        auto chapter_title = read_optional_text(row, 4);
        if (!chapter_number || !chapter_title)
            return std::nullopt;
        result.chapter_number = *chapter_number;
        result.chapter_title = chapter_title->value_or(std::string());
        next = 5;
    }
    auto old_text = row.blob(next);
    if (!old_text)
        return std::nullopt;
    result.old_text = std::move(*old_text);
    result.created_at = read_time(row, next + 1);
    return result;
}

// `sql` must take the id as ?1 and bring the rows of a paragraph one after another: a paragraph id
// that comes back after another one opens a second group.
Result<nlohmann::json> list_version_groups(NovelsDb& db, std::string_view sql, std::int64_t id, GroupScope scope)
{
    // Held to the end of the function, so it also covers the deciphering of the texts.
    std::lock_guard lock(db.mutex());
    auto statement = Statement::prepare(db.connection(), sql);
    if (!statement)
        return statement.error();
    if (!statement->bind(1, id))
        return Error { "bind: " + error_text(db.connection()) };
    std::vector<GroupRow> rows;
    while (statement->step() == Step::Row) {
        if (auto row = read_group_row(*statement, scope))
            rows.push_back(std::move(*row));
    }

    auto groups = nlohmann::json::array();
    std::optional<std::int64_t> previous;
    for (auto const& row : rows) {
        // An empty optional equals no id, so the first row always opens a group and groups.back()
        // below has something to answer. Rows of paragraphs 7, 7, 9 make two groups, with two
        // versions and one.
        if (row.paragraph_id != previous) {
            nlohmann::json group { { "para_number", row.paragraph_number }, { "paragraph_id", row.paragraph_id },
                { "versions", nlohmann::json::array() } };
            if (scope == GroupScope::Novel) {
                group["chapter_number"] = row.chapter_number;
                group["chapter_title"] = row.chapter_title;
            }
            groups.push_back(std::move(group));
            previous = row.paragraph_id;
        }
        groups.back()["versions"].push_back(nlohmann::json { { "created_at", row.created_at },
            { "id", row.version_id }, { "old_text", decrypt_text(row.old_text) } });
    }
    return groups;
}

}

Result<std::vector<ParagraphVersion>> list_paragraph_versions(NovelsDb& db, std::int64_t paragraph_id)
{
    std::lock_guard lock(db.mutex());
    // Newest first; versions with the same time are ordered by the higher id.
    auto statement = Statement::prepare(db.connection(),
        "SELECT id, paragraph_id, old_text, created_at FROM paragraph_versions WHERE paragraph_id = ?1"
        " ORDER BY created_at DESC, id DESC");
    if (!statement)
        return statement.error();
    if (!statement->bind(1, paragraph_id))
        return Error { "list_paragraph_versions: bind paragraph_id" };
    std::vector<ParagraphVersion> versions;
    while (statement->step() == Step::Row) {
        if (auto version = read_paragraph_version(*statement))
            versions.push_back(std::move(*version));
    }
    return versions;
}

Result<nlohmann::json> list_chapter_version_groups(NovelsDb& db, std::int64_t chapter_id)
{
    // The inner join leaves out a version whose paragraph row no longer exists.
    return list_version_groups(db,
        "SELECT pv.id, pv.paragraph_id, p.paragraph_number, pv.old_text, pv.created_at"
        " FROM paragraph_versions pv JOIN paragraphs p ON p.id = pv.paragraph_id"
        " WHERE p.chapter_id = ?1 ORDER BY p.paragraph_number ASC, pv.created_at DESC, pv.id DESC",
        chapter_id, GroupScope::Chapter);
}

Result<nlohmann::json> list_novel_version_groups(NovelsDb& db, std::int64_t novel_id)
{
    // Reading order over the novel, with the newest version first inside a paragraph. The chapter
    // number and title stand before old_text, as GroupScope::Novel expects.
    return list_version_groups(db,
        "SELECT pv.id, pv.paragraph_id, p.paragraph_number, c.chapter_number, c.title, pv.old_text, pv.created_at"
        " FROM paragraph_versions pv JOIN paragraphs p ON p.id = pv.paragraph_id"
        " JOIN chapters c ON c.id = p.chapter_id"
        " WHERE c.novel_id = ?1"
        " ORDER BY c.chapter_number ASC, p.paragraph_number ASC, pv.created_at DESC, pv.id DESC",
        novel_id, GroupScope::Novel);
}

bool restore_paragraph_version(NovelsDb& db, std::int64_t paragraph_id, std::int64_t version_id)
{
    std::lock_guard lock(db.mutex());
    sqlite3* connection = db.connection();
    // Both ids must match, so a version of another paragraph is not found and nothing is written.
    auto statement = Statement::prepare(connection,
        "SELECT old_text FROM paragraph_versions WHERE id = ?1 AND paragraph_id = ?2");
    if (!statement || !statement->bind_all(version_id, paragraph_id) || statement->step() != Step::Row)
        return false;
    // A copy of the stored bytes, still enciphered; they are written back as they are, without
    // being deciphered here.
    auto restored = statement->blob(0);
    if (!restored)
        return false;

    Transaction transaction(connection);
    // Must be read before the write below, which replaces it: it is both the text to keep as a
    // version and the old side of the word difference.
    auto const current = read_stored_text(connection, paragraph_id);
    if (current)
        keep_as_version(connection, paragraph_id, *current);
    mark_critiques_skipped(connection, paragraph_id);
    // Leaving here lets the transaction's destructor roll back, so that the version just kept and
    // the critique change do not outlast a failed write.
    if (!write_stored_text(connection, paragraph_id, *restored))
        return false;
    // Adds only the difference: going back from 100 words to a text of 120 adds 20, and the other
    // way round adds -20.
    if (auto chapter_id = read_paragraph_chapter(connection, paragraph_id))
        add_chapter_words(connection, *chapter_id, stored_word_count(restored) - stored_word_count(current));
    return transaction.commit();
}

bool delete_paragraph_version(NovelsDb& db, std::int64_t version_id)
{
    std::lock_guard lock(db.mutex());
    // False both when no version has this id and when the statement fails.
    return execute_changed_row(db.connection(), "DELETE FROM paragraph_versions WHERE id = ?1", version_id);
}

CommandResponse get_paragraph_versions(NovelsDb& db, std::int64_t paragraph_id)
{
    return list_response("get_paragraph_versions", list_paragraph_versions(db, paragraph_id));
}

CommandResponse get_chapter_versions(NovelsDb& db, std::int64_t chapter_id)
{
    auto groups = list_chapter_version_groups(db, chapter_id);
    // The detailed error goes to the log, while the caller gets only the general loading message.
    if (!groups) {
        log_failure("get_chapter_versions", groups.error());
        return CommandResponse::failure(texts::load_failed);
    }
    return CommandResponse::ok(std::move(*groups));
}

CommandResponse get_novel_versions(NovelsDb& db, std::int64_t novel_id)
{
    // An empty list is a success: a novel without versions answers [], and only a failed prepare
    // or bind leads to the failure below.
    auto groups = list_novel_version_groups(db, novel_id);
    if (!groups) {
        log_failure("get_novel_versions", groups.error());
        return CommandResponse::failure(texts::load_failed);
    }
    return CommandResponse::ok(std::move(*groups));
}

}

/*
 * Reads and changes the knowledge entries of a novel. The operations lock the handle, run their
 * statements on its connection and return results or flags; the command bodies fill in defaults,
 * call one operation and turn its outcome into a response, taking no lock themselves. Reads share
 * one column list and one row reader, so listed and newly created entries carry the same fields.
 */
#include "db/knowledge.h"

#include "db/list_response.h"
#include "db/log.h"
#include "db/row_list.h"
#include "db/statement.h"
#include "db/texts.h"

#include <mutex>

// The compiler joins this literal with the one that follows it, which is why each continuation
// starts with a space. A change to these columns must be matched in read_knowledge_entry.
#define SELECT_KNOWLEDGE "SELECT id, novel_id, section, title, content, lang, created_at FROM knowledge"

namespace varno::db {

Result<std::vector<KnowledgeEntry>> list_knowledge_by_novel(NovelsDb& db, std::int64_t novel_id)
{
    // The row helper receives only the bare connection, so the lock has to be held here until the
    // list is complete.
    std::lock_guard lock(db.mutex());
    return list_rows(db.connection(), "list_knowledge_by_novel", read_knowledge_entry,
        SELECT_KNOWLEDGE " WHERE novel_id = ?1 ORDER BY section, title", novel_id);
}

Result<std::vector<KnowledgeEntry>> list_knowledge_page(NovelsDb& db, std::int64_t novel_id, std::string const& filter,
    std::int64_t limit, std::int64_t offset)
{
    std::lock_guard lock(db.mutex());
    // Without a filter the query has no pattern to bind, so limit and offset are ?2 and ?3 here
    // but ?3 and ?4 below.
    if (filter.empty()) {
        return list_rows(db.connection(), "list_knowledge_page", read_knowledge_entry,
            SELECT_KNOWLEDGE " WHERE novel_id = ?1 ORDER BY section, title LIMIT ?2 OFFSET ?3", novel_id, limit,
            offset);
    }
    // The pattern is bound once and used for three columns: the filter "sea" becomes "%sea%" and
    // finds "the sea wall" in any of them. The filter applies before the paging, so the offset
    // counts matching entries only.
    return list_rows(db.connection(), "list_knowledge_page", read_knowledge_entry,
        SELECT_KNOWLEDGE " WHERE novel_id = ?1 AND (section LIKE ?2 OR title LIKE ?2 OR content LIKE ?2)"
                         " ORDER BY section, title LIMIT ?3 OFFSET ?4",
        novel_id, "%" + filter + "%", limit, offset);
}

Result<KnowledgeEntry> insert_knowledge_entry(NovelsDb& db, std::int64_t novel_id, std::string const& title,
    std::string const& section, std::string const& content, std::string const& lang)
{
    // Held across both the insert and the read-back. The read-back is passed no id and depends on
    // this insert being the connection's latest, which another insert in between would upset.
    std::lock_guard lock(db.mutex());
    auto inserted = execute(db.connection(),
        "INSERT INTO knowledge (novel_id, title, section, content, lang) VALUES (?1, ?2, ?3, ?4, ?5)", novel_id, title,
        section, content, lang);
    if (!inserted)
        return Error { "insert_knowledge_entry: " + inserted.error().what };
    return read_back(db.connection(), read_knowledge_entry, SELECT_KNOWLEDGE " WHERE id = ?1");
}

bool update_knowledge_fields(NovelsDb& db, std::int64_t entry_id, std::optional<std::string> const& title,
    std::optional<std::string> const& section, std::optional<std::string> const& content)
{
    std::lock_guard lock(db.mutex());
    bool changed_any = false;
    // An absent value leaves its column alone, while an empty string is written like any other.
    auto update = [&](std::optional<std::string> const& value, char const* sql) {
        if (!value)
            return;
        // The statement runs before the results are combined; put to the right of the `||`, it
        // would be skipped once an earlier field had changed. The updates share no transaction
        // here, so one can take effect without the others.
        bool const changed = execute_changed_row(db.connection(), sql, *value, entry_id);
        changed_any = changed_any || changed;
    };
    update(title, "UPDATE knowledge SET title = ?1 WHERE id = ?2");
    update(section, "UPDATE knowledge SET section = ?1 WHERE id = ?2");
    update(content, "UPDATE knowledge SET content = ?1 WHERE id = ?2");
    return changed_any;
}

bool delete_knowledge_entry(NovelsDb& db, std::int64_t entry_id)
{
    std::lock_guard lock(db.mutex());
    return execute_changed_row(db.connection(), "DELETE FROM knowledge WHERE id = ?1", entry_id);
}

// Takes the vector by value so that the strings can be moved into the JSON objects; a caller that
// is done with its list can move it in.
std::vector<nlohmann::json> knowledge_entries_to_json(std::vector<KnowledgeEntry> entries)
{
    std::vector<nlohmann::json> objects;
    objects.reserve(entries.size());
    for (auto& entry : entries) {
        objects.push_back({ { "section", std::move(entry.section) }, { "title", std::move(entry.title) },
            { "content", std::move(entry.content) } });
    }
    return objects;
}

CommandResponse get_knowledge_list(NovelsDb& db, std::int64_t novel_id, std::optional<std::string> const& q,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset)
{
    // An absent query becomes the empty filter, which selects the unfiltered page.
    return list_response("get_knowledge_list", list_knowledge_page(db, novel_id, q.value_or(std::string()), limit.value_or(50), offset.value_or(0)));
}

CommandResponse create_knowledge_entry(NovelsDb& db, std::int64_t novel_id, std::string const& title,
    std::string const& section, std::string const& content, std::optional<std::string> const& lang)
{
    auto entry = insert_knowledge_entry(db, novel_id, title, section, content, lang.value_or("ar"));
    // The log gets the detailed error, the caller only the fixed text.
    if (!entry) {
        log_failure("create_knowledge_entry", entry.error());
        return CommandResponse::failure(texts::create_knowledge_failed);
    }
    return CommandResponse::ok(*entry);
}

CommandResponse update_knowledge_entry(NovelsDb& db, std::int64_t entry_id, std::optional<std::string> const& title,
    std::optional<std::string> const& section, std::optional<std::string> const& content)
{
    // The flag is false both when no field was given and when no row was changed.
    return CommandResponse::flag(update_knowledge_fields(db, entry_id, title, section, content));
}

}

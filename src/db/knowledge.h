#pragma once

#include "common/command_response.h"
#include "common/result.h"
#include "db/connection.h"
#include "db/records.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varno::db {

// Operations: each takes the handle's lock for its whole run. Lists fail only when their
// statement cannot be prepared or bound; unreadable rows are left out.

// Every entry of the novel, all languages, ordered by section then title (byte order).
Result<std::vector<KnowledgeEntry>> list_knowledge_by_novel(NovelsDb& db, std::int64_t novel_id);
// One page of them. A non-empty `filter` keeps entries whose section, title or content is
// LIKE %filter% (unescaped: % and _ are wildcards; only ASCII letters ignore case).
Result<std::vector<KnowledgeEntry>> list_knowledge_page(NovelsDb& db, std::int64_t novel_id, std::string const& filter,
    std::int64_t limit, std::int64_t offset);

// Stores an entry (nothing validated) and reads it back with its id and created_at. An error
// when the insert (a missing novel) or the read-back fails.
Result<KnowledgeEntry> insert_knowledge_entry(NovelsDb& db, std::int64_t novel_id, std::string const& title,
    std::string const& section, std::string const& content, std::string const& lang);

// One statement per given field, in the order title, section, content; a failing one is
// skipped. True when any of them changed a row.
bool update_knowledge_fields(NovelsDb& db, std::int64_t entry_id, std::optional<std::string> const& title,
    std::optional<std::string> const& section, std::optional<std::string> const& content);

bool delete_knowledge_entry(NovelsDb& db, std::int64_t entry_id);

// The entries as the assistant's prompt takes them: {"content", "section", "title"} each.
std::vector<nlohmann::json> knowledge_entries_to_json(std::vector<KnowledgeEntry> entries);

// Command bodies ("delete_knowledge_entry" answers CommandResponse::flag of the operation).
CommandResponse get_knowledge_list(NovelsDb& db, std::int64_t novel_id, std::optional<std::string> const& q,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset);   // "", 50, 0
CommandResponse create_knowledge_entry(NovelsDb& db, std::int64_t novel_id, std::string const& title,
    std::string const& section, std::string const& content, std::optional<std::string> const& lang);   // "ar"
// The flag answer of update_knowledge_fields.
CommandResponse update_knowledge_entry(NovelsDb& db, std::int64_t entry_id, std::optional<std::string> const& title,
    std::optional<std::string> const& section, std::optional<std::string> const& content);

}

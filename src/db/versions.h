#pragma once

#include "common/command_response.h"
#include "common/result.h"
#include "db/connection.h"
#include "db/records.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace varno::db {

// Lists: each takes the lock for its whole run and leaves out rows whose old_text is not a
// blob (or whose ids are not integers). An error when the statement cannot be prepared or
// bound; a failed step ends the list with the rows read so far.

// The paragraph's versions, newest first: by created_at, then (same second) by id.
Result<std::vector<ParagraphVersion>> list_paragraph_versions(NovelsDb& db, std::int64_t paragraph_id);

// JSON array of groups {para_number, paragraph_id, versions: [{created_at, id, old_text}]},
// one per run of rows of one paragraph, by paragraph_number, versions newest first (as above).
Result<nlohmann::json> list_chapter_version_groups(NovelsDb& db, std::int64_t chapter_id);

// As above over the novel, by chapter_number then paragraph_number; each group also carries
// chapter_number and chapter_title ("" for a NULL title).
Result<nlohmann::json> list_novel_version_groups(NovelsDb& db, std::int64_t novel_id);

// Writes the version's stored bytes back into its paragraph, in one transaction after keeping
// the current bytes as a version (no trim) and marking the paragraph's open critiques skipped.
// False, with nothing changed, when the version does not belong to the paragraph or the
// write fails.
bool restore_paragraph_version(NovelsDb& db, std::int64_t paragraph_id, std::int64_t version_id);

bool delete_paragraph_version(NovelsDb& db, std::int64_t version_id);

// Command bodies. "restore_paragraph_version" and "delete_paragraph_version" answer
// CommandResponse::flag of the operations above.
CommandResponse get_paragraph_versions(NovelsDb& db, std::int64_t paragraph_id);
CommandResponse get_chapter_versions(NovelsDb& db, std::int64_t chapter_id);
CommandResponse get_novel_versions(NovelsDb& db, std::int64_t novel_id);

}

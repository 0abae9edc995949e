#pragma once

#include <optional>
#include <string>

#include "common/command_response.h"
#include "db/connection.h"

namespace varno::db {

namespace texts {
inline constexpr char const* novel_title_missing = "لم يُعثر على اسم الرواية";
inline constexpr char const* no_valid_data = "no_valid_data";
inline constexpr char const* no_chosen_file = "no_chosen_file";
}

// Creates a novel with its chapters and paragraphs from tagged text. The whole text is parsed
// before anything is written; a chapter or paragraph that cannot be written is counted in
// `skipped` and the import goes on. The rows are written in one transaction, so an import cut
// short by the end of the process leaves no novel. data: {chapter_count, novel_id, novel_title,
// paragraph_count, skipped}.
CommandResponse import_novel(db::NovelsDb& db, std::string const& content, std::string const& novel_type,
    std::optional<std::string> const& language);

// Adds one knowledge entry per complete SECTION/TITLE/CONTENT block of tagged text; existing
// entries stay; each keeps the section name it is written with. A failed write
// is counted in `skipped`; the entries are written in one transaction, as a novel's rows are.
// data: {imported, skipped}; error "no_valid_data" when the text holds no complete block.
CommandResponse import_novel_data(db::NovelsDb& db, std::int64_t novel_id, std::string const& lang,
    std::string const& content);

}

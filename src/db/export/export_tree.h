#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/command_response.h"
#include "common/result.h"
#include "db/connection.h"

namespace varno::db {

namespace texts {
inline constexpr char const* novel_not_found = "novel_not_found";
}

struct ExportParagraph {
    std::int64_t id {};
    std::int64_t number {};
    std::string text; // deciphered
};

struct ExportCritique {
    std::int64_t id {};
    std::string label;
    std::string text;
    std::optional<std::int64_t> chapter_id;
    std::optional<std::int64_t> para_id;
};

struct ExportParaCritique {
    std::int64_t id {};
    std::string label;
    std::string text;
    std::int64_t para_number {};
    std::int64_t para_id {};
};

struct ExportChapter {
    std::int64_t id {};
    std::int64_t number {};
    std::string title; // the stored title, or "Chapter N" / "الفصل N" when it is empty
    std::vector<ExportParagraph> paragraphs;
    std::vector<ExportCritique> critiques;
    std::vector<ExportParaCritique> para_critiques;
};

struct ExportNovel {
    std::int64_t novel_id {};
    std::string novel_title;
    std::vector<ExportChapter> chapters;
    std::vector<ExportCritique> novel_critiques;
};

enum class ExportTreeFailure : std::uint8_t {
    NovelNotFound, // no novel has the id, or its row cannot be read
    Database,      // a statement could not be prepared or bound; `what` is the log text
};
using ExportTreeError = KindError<ExportTreeFailure>;

// Reads the novel's tree: chapters by number with their paragraphs, chapter critiques and
// paragraph critiques, and the novel-level critiques; skipped critiques are left out. The
// connection is locked for the reads only; texts are deciphered after.
Result<ExportNovel, ExportTreeError> read_export_tree(db::NovelsDb& db, std::int64_t novel_id, std::string const& lang);

nlohmann::json to_json(ExportNovel const& novel);

// data: the ExportNovel object; error "novel_not_found" when there is no such novel, the
// load-failed text (db/texts.h) after a log line when the database fails.
CommandResponse get_export_data(db::NovelsDb& db, std::int64_t novel_id, std::string const& lang);

}

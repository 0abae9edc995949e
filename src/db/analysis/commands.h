#pragma once

#include "common/command_response.h"
#include "db/connection.h"

#include <cstdint>

// The analysis command bodies. Each reads under the database lock, computes with the lock
// released and answers success true with its data; a failed read answers success false, data
// null and analysis_texts::read_failed.
namespace varno::db {

namespace analysis_texts {
inline constexpr char const* read_failed = "فشل قراءة نص الرواية";
}

// Repetition and branching of the whole novel, with the title and per-chapter counts.
CommandResponse analyze_novel(db::NovelsDb& db, std::int64_t novel_id);
// Repetition and branching of one chapter.
CommandResponse analyze_chapter(db::NovelsDb& db, std::int64_t chapter_id);
// Narrative person per chapter and paragraph.
CommandResponse get_novel_style(db::NovelsDb& db, std::int64_t novel_id);
// Average sentence lengths per chapter and paragraph.
CommandResponse get_novel_pacing(db::NovelsDb& db, std::int64_t novel_id);
// TF-IDF, Zipf deviation and MATTR per chapter.
CommandResponse get_chapters_language(db::NovelsDb& db, std::int64_t novel_id);
// The same measures per paragraph, each chapter's paragraphs as the documents.
CommandResponse get_paragraphs_language(db::NovelsDb& db, std::int64_t novel_id);

}

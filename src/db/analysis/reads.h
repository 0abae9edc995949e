#pragma once

#include "common/result.h"
#include "db/analysis/chapters.h"
#include "db/connection.h"

#include <cstdint>
#include <string>
#include <vector>

// The database reads of the analyses. Each holds the connection's lock only for its own
// statements; the measures run afterwards on the plain data, with no lock held.
namespace varno::db {

struct NovelHeading {
    std::string title;                 // empty when it cannot be read
    std::vector<ChapterRow> chapters;  // by chapter number
};

// Under one lock: the novel's title (empty on any failure, which is no error) and its chapter
// rows. An error when the chapter statement cannot be prepared, bound or run; unreadable rows
// are left out.
Result<NovelHeading> read_novel_heading(db::NovelsDb& db, std::int64_t novel_id);

// The chapter rows, then every paragraph of the novel, grouped by chapter.
Result<std::vector<ChapterParagraphs>> read_novel_grouped(db::NovelsDb& db, std::int64_t novel_id,
    std::string* title = nullptr);

// The chapter rows, then each chapter's paragraph texts, one read per chapter.
Result<std::vector<ChapterParagraphs>> read_chapters_one_by_one(db::NovelsDb& db, std::int64_t novel_id);

// A chapter's paragraph texts by paragraph number.
Result<std::vector<ParagraphText>> read_chapter_texts(db::NovelsDb& db, std::int64_t chapter_id);

}

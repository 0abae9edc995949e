/*
 * Imports a tagged novel in two stages, parsing the whole text and then handing the parsed novel
 * to the row writer, and reports the resulting id and counts.
 */
#include "db/import/import_novel.h"

#include "db/import/import_rows.h"
#include "db/import/tagged_novel.h"
#include "db/log.h"
#include "db/texts.h"

namespace varno::db {

CommandResponse import_novel(db::NovelsDb& db, std::string const& content, std::string const& novel_type,
    std::optional<std::string> const& language)
{
    auto parsed = parse_tagged_novel(content);
    // The title is unset when no NOVEL section exists or the last one holds only blank lines.
    // Returning here also makes the dereference of the title below valid.
    if (!parsed.title)
        return CommandResponse::failure(texts::novel_title_missing);

    auto written = write_imported_novel(db, parsed, novel_type, language.value_or("ar"));
    if (!written) {
        db::log_failure("import_novel", written.error());
        return CommandResponse::failure(db::texts::create_novel_failed);
    }
    return CommandResponse::ok(nlohmann::json {
        { "novel_id", written->novel_id },
        { "novel_title", *parsed.title },
        { "chapter_count", static_cast<std::int64_t>(parsed.chapters.size()) },
        { "paragraph_count", written->paragraph_count },
        { "skipped", written->skipped },
    });
}

}

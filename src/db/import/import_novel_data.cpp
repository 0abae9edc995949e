/*
 * Parses tagged text into knowledge entries, writes them together and answers with how many were
 * stored and how many were not.
 */
#include "db/import/import_novel.h"

#include "db/import/import_rows.h"
#include "db/import/tagged_novel.h"
#include "db/log.h"

namespace varno::db {

CommandResponse import_novel_data(db::NovelsDb& db, std::int64_t novel_id, std::string const& lang,
    std::string const& content)
{
    auto parsed = parse_tagged_novel_data(content);
    if (parsed.entries.empty())
        return CommandResponse::failure(texts::no_valid_data);

    // A write that fails as a whole leaves none of the entries: each counts as skipped.
    auto written = write_imported_entries(db, novel_id, lang, parsed.entries);
    if (!written)
        db::log_failure("import_novel_data", written.error());
    std::int64_t const imported = written ? *written : 0;
    // With 2 blocks skipped by the parser and 4 of 5 entries written, this gives 2 + 5 - 4 = 3;
    // after a failed write it gives 7.
    std::int64_t const skipped = parsed.skipped + static_cast<std::int64_t>(parsed.entries.size()) - imported;
    return CommandResponse::ok(nlohmann::json { { "imported", imported }, { "skipped", skipped } });
}

}

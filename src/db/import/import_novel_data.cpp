#include "db/import/import_novel.h"

#include "db/import/knowledge_sections.h"
#include "db/import/tagged_novel.h"
#include "db/knowledge.h"
#include "db/log.h"

namespace varno::io {

CommandResponse import_novel_data(db::NovelsDb& db, std::int64_t novel_id, std::string const& lang,
    std::string const& content)
{
    auto parsed = parse_tagged_novel_data(content);
    if (parsed.entries.empty())
        return CommandResponse::failure(texts::no_valid_data);

    std::int64_t imported = 0;
    std::int64_t skipped = parsed.skipped;
    for (auto const& entry : parsed.entries) {
        auto written = db::insert_knowledge_entry(db, novel_id, entry.title, stored_section_name(entry.section),
            entry.content, lang);
        if (written) {
            ++imported;
        } else {
            db::log_failure("import_novel_data", written.error());
            ++skipped;
        }
    }
    return CommandResponse::ok(nlohmann::json { { "imported", imported }, { "skipped", skipped } });
}

}

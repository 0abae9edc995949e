#include "db/import/import_novel.h"

#include "db/chapters.h"
#include "db/import/tagged_novel.h"
#include "db/log.h"
#include "db/novels.h"
#include "db/paragraphs.h"
#include "db/texts.h"

namespace varno::io {

CommandResponse import_novel(db::NovelsDb& db, std::string const& content, std::string const& novel_type,
    std::optional<std::string> const& language)
{
    auto parsed = parse_tagged_novel(content);
    if (!parsed.title)
        return CommandResponse::failure(texts::novel_title_missing);

    auto novel = db::insert_novel(db, *parsed.title, novel_type, language.value_or("ar"));
    if (!novel) {
        db::log_failure("import_novel", novel.error());
        return CommandResponse::failure(db::texts::create_novel_failed);
    }

    std::int64_t paragraph_count = 0;
    std::int64_t skipped = 0;
    std::int64_t chapter_number = 0;
    for (auto const& parsed_chapter : parsed.chapters) {
        ++chapter_number;
        auto chapter = db::insert_chapter(db, novel->id, chapter_number, parsed_chapter.title);
        if (!chapter) {
            db::log_failure("import_novel: chapter", chapter.error());
            skipped += static_cast<std::int64_t>(parsed_chapter.paragraphs.size());
            continue;
        }
        std::int64_t paragraph_number = 0;
        for (auto const& text : parsed_chapter.paragraphs) {
            ++paragraph_number;
            if (auto paragraph = db::insert_paragraph(db, chapter->id, paragraph_number, text)) {
                ++paragraph_count;
            } else {
                db::log_failure("import_novel: paragraph", paragraph.error());
                ++skipped;
            }
        }
    }

    return CommandResponse::ok(nlohmann::json {
        { "novel_id", novel->id },
        { "novel_title", *parsed.title },
        { "chapter_count", static_cast<std::int64_t>(parsed.chapters.size()) },
        { "paragraph_count", paragraph_count },
        { "skipped", skipped },
    });
}

}

/*
 * Registers the commands that analyse novels and chapters. Each row decodes one id, then fetches
 * the novels database, and passes both to a db:: function whose CommandResponse becomes the
 * answer. The id comes first, so a missing or malformed id is reported even when no database is
 * registered.
 */
#include "main/dispatch.h"

#include "db/analysis/commands.h"
#include "db/connection.h"

namespace varno::main {

using db::NovelsDb;

// Rows of the text analyses. How to write a row: src/main/dispatch.h.
void register_analysis_commands(CommandTable& table)
{
    table.add_long("analyze_novel", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto* db = args.state<NovelsDb>();
        // The pointer is dereferenced only inside the operation: state() returns null only with a
        // failure recorded, and run() then rejects without calling it. Capturing by reference
        // works because run() calls the operation before the row's locals end.
        return args.run([&] { return resolve_command_result(db::analyze_novel(*db, novel_id)); });
    });
    table.add_long("analyze_chapter", [](CommandArgs& args) {
        auto chapter_id = args.i64("chapterId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::analyze_chapter(*db, chapter_id)); });
    });
    table.add_long("get_novel_style", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::get_novel_style(*db, novel_id)); });
    });
    table.add_long("get_novel_pacing", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::get_novel_pacing(*db, novel_id)); });
    });
    table.add_long("get_chapters_language", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::get_chapters_language(*db, novel_id)); });
    });
    table.add_long("get_paragraphs_language", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::get_paragraphs_language(*db, novel_id)); });
    });
}

}

#include "main/dispatch.h"

#include "commands/export_commands.h"
#include "commands/open_text_file.h"
#include "db/connection.h"
#include "db/export/export_tree.h"
#include "db/import/import_novel.h"

namespace varno {

namespace {

// A save command's answer: its response, or a rejection with the dialog's or the write's text.
CommandAnswer answer_save(Result<CommandResponse> const& saved)
{
    return saved ? resolve_command_result(*saved) : reject_command(saved.error().what);
}

}

// Rows of the import, export data and the save commands. How to write a row: src/main/dispatch.h.
void register_io_commands(CommandTable& table)
{
    table.add_long("import_novel", [](CommandArgs& args) {
        auto content = args.string("content");
        auto novel_type = args.string("novelType");
        auto language = args.opt_string("language");
        auto* db = args.state<db::NovelsDb>();
        return args.run([&] { return resolve_command_result(io::import_novel(*db, content, novel_type, language)); });
    });
    table.add_long("import_novel_data", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto lang = args.string("lang");
        auto content = args.string("content");
        auto* db = args.state<db::NovelsDb>();
        return args.run([&] { return resolve_command_result(io::import_novel_data(*db, novel_id, lang, content)); });
    });
    table.add_long("get_export_data", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto lang = args.string("lang");
        auto* db = args.state<db::NovelsDb>();
        return args.run([&] { return resolve_command_result(io::get_export_data(*db, novel_id, lang)); });
    });

    // Moved undecoded onto the task pool: each decodes its own arguments there, and the save
    // dialog blocks that worker, not the dispatcher.
    table.add_task("save_txt_file", [](CommandArgs& args) {
        auto content = args.string("content");
        auto filename = args.string("filename");
        return args.run([&] { return answer_save(io::save_txt_file(content, filename)); });
    });
    table.add_task("save_docx_file", [](CommandArgs& args) {
        auto content = args.string("content");
        auto filename = args.string("filename");
        auto lang = args.string("lang");
        return args.run([&] { return answer_save(io::save_docx_file(content, filename, lang)); });
    });
    table.add_task("save_epub_file", [](CommandArgs& args) {
        auto content = args.string("content");
        auto filename = args.string("filename");
        auto lang = args.string("lang");
        return args.run([&] { return answer_save(io::save_epub_file(content, filename, lang)); });
    });
    // The import page's file: null when the dialog was dismissed, else {"bytes": base64, "name"}.
    table.add_task("open_text_file", [](CommandArgs& args) {
        return args.run([] {
            auto chosen = io::open_text_file();
            if (!chosen)
                return reject_command(chosen.error().what);
            if (!chosen->has_value())
                return resolve_command_unit();
            auto const& file = **chosen;
            return resolve_command_value({ { "bytes", io::encode_base64(file.bytes) }, { "name", file.name } });
        });
    });
    table.add_task("save_fb2_file", [](CommandArgs& args) {
        auto content = args.string("content");
        auto filename = args.string("filename");
        auto lang = args.string("lang");
        return args.run([&] { return answer_save(io::save_fb2_file(content, filename, lang)); });
    });
}

}

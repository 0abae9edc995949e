#include "main/dispatch.h"

#include "commands/export_commands.h"
#include "commands/open_text_file.h"
#include "db/connection.h"
#include "db/export/export_tree.h"
#include "db/import/import_novel.h"

namespace varno::main {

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
        return args.run([&] { return resolve_command_result(db::import_novel(*db, content, novel_type, language)); });
    });
    table.add_long("import_novel_data", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto lang = args.string("lang");
        auto content = args.string("content");
        auto* db = args.state<db::NovelsDb>();
        return args.run([&] { return resolve_command_result(db::import_novel_data(*db, novel_id, lang, content)); });
    });
    table.add_long("get_export_data", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto lang = args.string("lang");
        auto* db = args.state<db::NovelsDb>();
        return args.run([&] { return resolve_command_result(db::get_export_data(*db, novel_id, lang)); });
    });

    // Moved undecoded onto the task pool: each decodes its own arguments there, and the save
    // dialog blocks that worker, not the dispatcher.
    table.add_task("save_txt_file", [](CommandArgs& args) {
        auto content = args.string("content");
        auto filename = args.string("filename");
        return args.run([&] { return answer_save(commands::save_txt_file(content, filename)); });
    });
    table.add_task("save_docx_file", [](CommandArgs& args) {
        auto content = args.string("content");
        auto filename = args.string("filename");
        auto lang = args.string("lang");
        return args.run([&] { return answer_save(commands::save_docx_file(content, filename, lang)); });
    });
    table.add_task("save_epub_file", [](CommandArgs& args) {
        auto content = args.string("content");
        auto filename = args.string("filename");
        auto lang = args.string("lang");
        return args.run([&] { return answer_save(commands::save_epub_file(content, filename, lang)); });
    });
    // The import page's file for one of its file boxes (`slot`): null when the dialog was
    // dismissed, else {"encoding": the encoding it was read in or null when it is not text,
    // "length": bytes of its text, "name"}. Its text stays here for the two rows below.
    table.add_task("open_text_file", [](CommandArgs& args) {
        auto slot = args.string("slot");
        return args.run([&] {
            auto chosen = commands::open_text_file();
            if (!chosen)
                return reject_command(chosen.error().what);
            if (!chosen->has_value())
                return resolve_command_unit();
            auto file = std::move(**chosen);
            nlohmann::json answer { { "encoding", nullptr }, { "length", 0 }, { "name", file.name } };
            if (file.text) {
                answer["encoding"] = commands::encoding_name(file.text->encoding);
                answer["length"] = file.text->text.size();
            }
            commands::chosen_text_files().keep(slot, std::move(file));
            return resolve_command_value(answer);
        });
    });
    // "import_novel" and "import_novel_data" with the text of the file chosen for `slot`.
    table.add_long("import_novel_file", [](CommandArgs& args) {
        auto slot = args.string("slot");
        auto novel_type = args.string("novelType");
        auto language = args.opt_string("language");
        auto* db = args.state<db::NovelsDb>();
        return args.run([&] {
            auto file = commands::chosen_text_files().find(slot);
            if (!file || !file->text)
                return resolve_command_result(CommandResponse::failure(db::texts::no_chosen_file));
            return resolve_command_result(db::import_novel(*db, file->text->text, novel_type, language));
        });
    });
    table.add_long("import_novel_data_file", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto lang = args.string("lang");
        auto slot = args.string("slot");
        auto* db = args.state<db::NovelsDb>();
        return args.run([&] {
            auto file = commands::chosen_text_files().find(slot);
            if (!file || !file->text)
                return resolve_command_result(CommandResponse::failure(db::texts::no_chosen_file));
            return resolve_command_result(db::import_novel_data(*db, novel_id, lang, file->text->text));
        });
    });
    table.add_task("save_fb2_file", [](CommandArgs& args) {
        auto content = args.string("content");
        auto filename = args.string("filename");
        auto lang = args.string("lang");
        return args.run([&] { return answer_save(commands::save_fb2_file(content, filename, lang)); });
    });
}

}

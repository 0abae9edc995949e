#pragma once

// The command dispatcher: every call of the page to a command of the application arrives at
// dispatch_command, which finds the command's row by name, decodes the arguments in the order of
// the command's parameters, runs the operation and answers the call exactly once.
//
// ADDING A ROW (each domain has its own table file and registration function):
//   src/main/commands_data.cpp      register_data_commands      novels, chapters, paragraphs, …
//   src/main/commands_ai.cpp        register_ai_commands        assistant, model worker and files
//   src/main/commands_analysis.cpp  register_analysis_commands  text analyses
//   src/main/commands_io.cpp        register_io_commands        import, export, save files
//   src/main/commands_shell.cpp     register_shell_commands     "app_ready"
//
// A row is a captureless lambda `CommandAnswer (CommandArgs&)`. It decodes the page's arguments
// in parameter order, then the values the page does not send, then calls `args.run` with the
// operation; run() rejects the call with the first decoding failure instead of running it:
//
//     table.add("create_chapter", [](CommandArgs& args) {
//         auto novel_id = args.i64("novelId");
//         auto chapter_number = args.i64("chapterNumber");
//         auto title = args.opt_string("title");              // absent or null: std::nullopt
//         auto* db = args.state<db::NovelsDb>();              // managed state, key "db"
//         return args.run([&] {
//             return resolve_command_result(create_chapter(*db, novel_id, chapter_number, title));
//         });
//     });
//
//   Decoders (CommandArgs): i64, opt_i64, string, opt_string, boolean, order_updates, json_value,
//   app() (std::shared_ptr<AppHandle>), state<T>() (db::NovelsDb*, db::ChatDb*). After a failure each returns a
//   default, so use the values only inside run().
//   Answers (command_answer.h): resolve_command_result(CommandResponse) for a body response,
//   resolve_command_flag(bool), resolve_command_value(json), resolve_command_unit() (null),
//   resolve_command_bool(bool), respond_f64_result(double), reject_command(text) when the
//   operation gives an error text. An exception thrown by the operation rejects with its text.
//   Routes:
//   - table.add(name, row): queued on command_lane() and run there in call order, off the
//     window's thread: every command that touches a database or a file.
//   - table.add_now(name, row): runs inside the dispatcher call, on the calling thread: only a
//     command that reads or sets the process's memory and answers at once.
//   - table.add_task(name, row): the call is moved undecoded onto task_pool() and the same kind
//     of row decodes, runs and answers there (the commands that ask for a file); the end of the
//     process waits for it (common/thread_pool.h, FinishBeforeEnd), as for the lane's commands.
//   - table.add_long(name, row): the same on long_command_pool(), for a command that reads or
//     writes a whole novel (search, analyses, import, export data, chapter list); it is started
//     from command_lane(), so after the commands called before it, and answers when it is done.
//   - A row that answers later from a task of its own ("unload_model", "reload_model",
//     "download_model", "import_model_file") returns
//     `args.spawn([] { import(); return resolve_command_unit(); })`; what must happen in call
//     order (a turn of the model worker, the download's claim) is done in the row, before it.
// The command name and camelCase keys appear only in the row; bodies take typed arguments.
// Until a command's row is added its name answers "Command {name} not found".

#include "common/command_call.h"
#include "common/command_texts.h"
#include "common/command_state.h"
#include "main/command_answer.h"
#include "main/command_args.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varno::main {

enum class CommandRoute {
    Sync,  // decoded and run inside the dispatcher call
    Lane,  // moved undecoded onto command_lane(), which decodes, runs and answers in call order
    Task,  // moved undecoded onto task_pool(), which decodes, runs and answers
    Long,  // the same on long_command_pool(), started from command_lane()
};

using CommandRowFunction = CommandAnswer (*)(CommandArgs&);

struct CommandRow {
    std::string_view name;  // a string literal
    CommandRoute route;
    CommandRowFunction run;
};

// The rows by name. Filled by the registration functions, then sealed (sorted) before lookups.
class CommandTable {
public:
    void add(std::string_view name, CommandRowFunction run) { m_rows.push_back({ name, CommandRoute::Lane, run }); }
    void add_now(std::string_view name, CommandRowFunction run) { m_rows.push_back({ name, CommandRoute::Sync, run }); }
    void add_task(std::string_view name, CommandRowFunction run) { m_rows.push_back({ name, CommandRoute::Task, run }); }
    void add_long(std::string_view name, CommandRowFunction run) { m_rows.push_back({ name, CommandRoute::Long, run }); }

    // Sorts the rows. A duplicate name or a name outside 8 to 29 bytes is a programming error:
    // reported on stderr, and the process aborts.
    void seal();

    // Exact byte comparison; a name outside 8 to 29 bytes is refused before any comparison.
    // Allocation-free. Null when no row has that name.
    CommandRow const* find(std::string_view name) const;

    std::span<CommandRow const> rows() const { return m_rows; }

private:
    std::vector<CommandRow> m_rows;
};

inline constexpr std::size_t command_name_min_length = 8;   // "ai_infer"
inline constexpr std::size_t command_name_max_length = 29;  // "update_last_assistant_message"

void register_data_commands(CommandTable& table);
void register_ai_commands(CommandTable& table);
void register_analysis_commands(CommandTable& table);
void register_io_commands(CommandTable& table);
void register_shell_commands(CommandTable& table);

// The application's table, built (all five registrations, sealed) on first use.
CommandTable const& command_table();

// Handles the call when its name is a command of the table: the call is then consumed and
// answered exactly once, now or later from a task, and the result is true. Otherwise returns
// false and leaves the call untouched, for the caller to reject with command_not_found_text.
// Never throws. Thread: any; synchronous rows run on the calling thread, and so do lane rows
// when it is the lane's own (a call read there keeps its place in the order).
// `state` must outlive every answer (task rows read it on a pool worker).
bool dispatch_command(CommandCall&& call, CommandState const& state);
bool dispatch_command(CommandCall&& call, CommandState const& state, CommandTable const& table);

// dispatch_command, and the not-found rejection for a call it does not handle.
void dispatch_or_reject(CommandCall call, CommandState const& state);

}

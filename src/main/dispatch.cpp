#include "main/dispatch.h"

#include "common/thread_pool.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace varno::main {

void CommandTable::seal()
{
    std::sort(m_rows.begin(), m_rows.end(), [](auto const& a, auto const& b) { return a.name < b.name; });
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        auto name = m_rows[i].name;
        bool bad_length = name.size() < command_name_min_length || name.size() > command_name_max_length;
        bool duplicate = i > 0 && m_rows[i - 1].name == name;
        if (bad_length || duplicate || !m_rows[i].run) {
            std::cerr << "dispatch: bad command row \"" << name << "\"\n";
            std::abort();
        }
    }
}

CommandRow const* CommandTable::find(std::string_view name) const
{
    if (name.size() < command_name_min_length || name.size() > command_name_max_length)
        return nullptr;
    auto found = std::lower_bound(m_rows.begin(), m_rows.end(), name,
        [](CommandRow const& row, std::string_view wanted) { return row.name < wanted; });
    if (found == m_rows.end() || found->name != name)
        return nullptr;
    return &*found;
}

CommandTable const& command_table()
{
    static CommandTable const table = [] {
        CommandTable built;
        register_shell_commands(built);
        register_data_commands(built);
        register_ai_commands(built);
        register_analysis_commands(built);
        register_io_commands(built);
        built.seal();
        return built;
    }();
    return table;
}

namespace {

// Decodes, runs and answers one call on the current thread.
void run_row(CommandRow const& row, CommandCall& call, CommandState const& state)
{
    CommandReply reply = CommandArgs::answer_of([&] {
        CommandArgs args(row.name, call.args, call.bytes_payload, state, call.responder);
        return row.run(args);
    });
    // A row that spawned a task gave its responder away: the answer comes from there.
    if (call.responder.pending())
        std::move(call.responder).answer(std::move(reply));
}

// Runs the row on `pool` later. If the task cannot be queued, the call's box is dropped and its
// responder rejects it as a dropped call. `held` is kept until the row has run.
void run_row_on(ThreadPool& pool, CommandRow const& row, CommandCall&& call, CommandState const& state,
    std::shared_ptr<FinishBeforeEnd> held = nullptr)
{
    try {
        auto taken = std::make_shared<CommandCall>(std::move(call));
        pool.submit([row = &row, taken, &state, held] { run_row(*row, *taken, state); });  // exceptions: the pool logs them
    } catch (std::exception const& e) {
        std::cerr << "dispatch: could not start the task of " << row.name << ": " << e.what() << '\n';
    }
}

}

bool dispatch_command(CommandCall&& call, CommandState const& state, CommandTable const& table)
{
    CommandRow const* row = table.find(call.name);
    if (!row)
        return false;
    ThreadPool& lane = command_lane();
    bool const on_lane = lane.runs_current_thread();
    switch (row->route) {
    case CommandRoute::Sync:
    case CommandRoute::Lane:
        if (row->route == CommandRoute::Sync || on_lane) {
            CommandCall taken = std::move(call);
            try {
                run_row(*row, taken, state);
            } catch (std::exception const& e) {
                std::cerr << "dispatch: answering " << row->name << " failed: " << e.what() << '\n';
            }
        } else {
            run_row_on(lane, *row, std::move(call), state);
        }
        break;
    case CommandRoute::Task:
        // A file the author asked for is written whole when the window closes meanwhile: the end
        // of the process waits for the row from now on, not only once it writes.
        run_row_on(task_pool(), *row, std::move(call), state, std::make_shared<FinishBeforeEnd>());
        break;
    case CommandRoute::Long:
        if (on_lane) {
            run_row_on(long_command_pool(), *row, std::move(call), state);
            break;
        }
        try {
            auto taken = std::make_shared<CommandCall>(std::move(call));
            lane.submit([row, taken, &state] { run_row_on(long_command_pool(), *row, std::move(*taken), state); });
        } catch (std::exception const& e) {
            std::cerr << "dispatch: could not start the task of " << row->name << ": " << e.what() << '\n';
        }
        break;
    }
    return true;
}

bool dispatch_command(CommandCall&& call, CommandState const& state)
{
    return dispatch_command(std::move(call), state, command_table());
}

void dispatch_or_reject(CommandCall call, CommandState const& state)
{
    if (dispatch_command(std::move(call), state))
        return;
    std::move(call.responder).reject(command_not_found_text(call.name));
}

}

#pragma once

#include "common/app_handle.h"
#include "common/command_call.h"
#include "common/command_state.h"
#include "common/thread_pool.h"
#include "main/command_answer.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varno::main {

// The decoders of one call's arguments, used by a command row in the order of the command's
// parameters. The first failure is recorded and every later decoder returns a default without
// looking at its key; run() then rejects the call with the recorded text instead of running the
// operation. Keys the command does not read are ignored.
class CommandArgs {
public:
    CommandArgs(std::string_view command_name, nlohmann::json const& args, bool bytes_payload,
        CommandState const& state, CommandResponder& responder);

    std::string_view command_name() const { return m_name; }

    // Required: absent fails. Optional (opt_…): absent or null gives none.
    std::int64_t i64(std::string_view key);                    // integer written without fraction or exponent
    std::optional<std::int64_t> opt_i64(std::string_view key);
    std::string string(std::string_view key);                  // taken unaltered; may be empty
    std::optional<std::string> opt_string(std::string_view key);
    bool boolean(std::string_view key);                        // JSON true or false only
    std::vector<std::vector<std::int64_t>> order_updates(std::string_view key);  // [[number, id], …]
    nlohmann::json json_value(std::string_view key);           // any JSON value, unchanged (null too)

    // Not read from the page. Null only after an earlier failure (or when start-up registered
    // nothing, which fails the call with the "state not managed" text).
    std::shared_ptr<AppHandle> app();
    template<typename T>
    T* state(std::string_view key = "db")
    {
        if (m_failure)
            return nullptr;
        T* state = m_state.get<T>();
        if (!state)
            fail_unmanaged(key);
        return state;
    }

    bool failed() const { return m_failure.has_value(); }
    // The rejection text of the first failure ("invalid args `{key}` for command `{name}`: …").
    std::string const& failure() const { return *m_failure; }

    // Runs the operation (returning a CommandAnswer) unless a decoder failed; a failure rejects.
    template<typename Operation>
    CommandAnswer run(Operation&& operation)
    {
        if (m_failure)
            return reject_command(*m_failure);
        return operation();
    }

    // For rows that start a task of their own ("unload_model", "import_model_file"): unless a
    // decoder failed, hands the call's responder and the operation to task_pool(); the task runs
    // the operation and answers with its CommandAnswer (an exception rejects with its text).
    // The row returns what spawn returns. The operation must be copyable.
    template<typename Operation>
    CommandAnswer spawn(Operation operation)
    {
        if (m_failure)
            return reject_command(*m_failure);
        auto responder = std::make_shared<CommandResponder>(std::move(m_responder));
        task_pool().submit([responder, operation = std::move(operation)]() mutable {
            std::move(*responder).answer(answer_of([&] { return operation(); }));
        });
        return CommandAnswer::later();
    }

    // Runs a row-like callable, turning an exception into a rejection with its text, and a
    // `later()` answer (which only spawn may give) into nothing to send.
    template<typename Operation>
    static CommandReply answer_of(Operation&& operation)
    {
        try {
            CommandAnswer answer = operation();
            if (!answer.is_later())
                return std::move(answer).take_reply();
        } catch (std::exception const& e) {
            return CommandReply::reject(e.what());
        } catch (...) {
            return CommandReply::reject("unknown failure");
        }
        return CommandReply::reject("a task answer was requested where none can be deferred");
    }

private:
    // The value of `key`, or null with the failure recorded (when required and absent).
    nlohmann::json const* lookup(std::string_view key, bool required);
    // Looks the key up and converts its value; records the failure and gives none on error.
    template<typename T, typename Convert>
    std::optional<T> decode(std::string_view key, bool required, Convert convert);
    void fail(std::string_view key, std::string_view detail);
    void fail_unmanaged(std::string_view key);

    std::string_view m_name;
    nlohmann::json const& m_args;
    bool m_bytes_payload;
    CommandState const& m_state;
    CommandResponder& m_responder;
    std::optional<std::string> m_failure;
};

// The decoding texts; the invalid-args text that wraps them is in common/command_texts.h.
std::string missing_key_text(std::string_view command_name, std::string_view key);
std::string bytes_payload_text(std::string_view command_name, std::string_view key);
std::string state_not_managed_text(std::string_view command_name, std::string_view key);

}

#pragma once

#include "common/command_call.h"
#include "common/command_response.h"
#include "common/json_text.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

namespace varno::main {

// What a command row returns: the reply to send now, or `later()` when the row handed its call's
// responder to a task that answers when it ends (CommandArgs::spawn).
class CommandAnswer {
public:
    CommandAnswer(CommandReply reply)
        : m_reply(std::move(reply))
    {
    }
    static CommandAnswer later() { return CommandAnswer(); }

    bool is_later() const { return !m_reply; }
    CommandReply take_reply() && { return std::move(*m_reply); }

private:
    CommandAnswer() = default;
    std::optional<CommandReply> m_reply;
};

// {"success":…,"data":…,"error":…}: compact, the envelope in this order, every object inside
// `data` with its keys in byte order. Invalid UTF-8 is replaced, so writing cannot fail.
std::string response_to_json(CommandResponse const& response);

// The answer kinds of the command rows.
CommandAnswer resolve_command_result(CommandResponse const& response);  // body response
CommandAnswer resolve_command_flag(bool flag);            // {"success":flag,"data":flag,"error":null}
CommandAnswer resolve_command_value(nlohmann::json const& value);  // the value's JSON text
CommandAnswer resolve_command_unit();                     // null
CommandAnswer resolve_command_bool(bool value);           // true / false
CommandAnswer respond_f64_result(double value);           // the number; not finite gives null
CommandAnswer reject_command(std::string error_text);     // a rejection with the body's text

}

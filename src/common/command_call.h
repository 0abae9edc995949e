#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varno {

// The answer a page's call receives: a resolution with JSON text, or a rejection with a text.
struct CommandReply {
    bool resolved { false };
    std::string text;

    static CommandReply resolve(std::string json_text) { return { true, std::move(json_text) }; }
    static CommandReply reject(std::string error_text) { return { false, std::move(error_text) }; }
};

// Delivers exactly one answer to one call. Move-only; answering consumes it (the answer methods
// are rvalue-qualified: `std::move(responder).resolve(…)`), so a second answer has nothing left
// to deliver through. A responder dropped unanswered rejects its call with
// dropped_call_text(name) instead of leaving the page waiting.
// Thread: may be answered (and dropped) on any thread; the deliver callback must cope with that
// (the web-view layer hands the answer to the main thread itself).
class CommandResponder {
public:
    using Deliver = std::function<void(CommandReply)>;

    CommandResponder() = default;
    CommandResponder(std::string command_name, Deliver deliver);
    ~CommandResponder();
    CommandResponder(CommandResponder&& other) noexcept;
    CommandResponder& operator=(CommandResponder&& other) noexcept;
    CommandResponder(CommandResponder const&) = delete;
    CommandResponder& operator=(CommandResponder const&) = delete;

    // True until the answer was sent (or the responder moved from).
    bool pending() const { return static_cast<bool>(m_deliver); }

    // The command a dropped call is rejected in the name of, for a responder made before the
    // message was read.
    void name_command(std::string command_name) { m_command_name = std::move(command_name); }

    void answer(CommandReply reply) &&;
    void resolve(std::string json_text) && { std::move(*this).answer(CommandReply::resolve(std::move(json_text))); }
    void reject(std::string error_text) && { std::move(*this).answer(CommandReply::reject(std::move(error_text))); }

private:
    void release_unanswered() noexcept;

    std::string m_command_name;
    Deliver m_deliver;
};

// "command {name} ended without an answer": what a dropped, unanswered call is rejected with.
std::string dropped_call_text(std::string_view command_name);

// One call of the page to a command.
struct CommandCall {
    std::string name;
    // The argument object as read by parse_command_args: null when the page sent none,
    // discarded when the text was not JSON.
    nlohmann::json args;
    // The page sent raw bytes instead of a JSON object: every argument read from the page fails.
    bool bytes_payload { false };
    CommandResponder responder;
};

// Reads JSON text exactly: an integer too large for 64 bits keeps its digits (so that decoding
// can call it an invalid value rather than a fraction), whereas nlohmann::json::parse would make
// it a floating-point number. A "\uXXXX" escape of a surrogate without its partner reads as
// U+FFFD. Empty text gives null; text that is not JSON, or nested deeper than 128 arrays and
// objects, gives a discarded value.
nlohmann::json parse_command_args(std::string_view text);

// The page's message {"cmd":"…","args":…}, read with parse_command_args' rules.
// None when the text is not an object with a string "cmd"; absent "args" gives null. A message
// that is not valid JSON but still names its command gives that name with discarded args.
struct CommandMessage {
    std::string name;
    nlohmann::json args;
};
std::optional<CommandMessage> read_command_message(std::string_view text);

// An integer that parse_command_args kept as digits because it does not fit 64 bits.
bool is_oversized_integer(nlohmann::json const& value);
std::string_view oversized_integer_digits(nlohmann::json const& value);

// The value with every oversized integer turned into the floating-point number nlohmann would
// have read: the form handed to bodies that take any JSON value.
nlohmann::json plain_json(nlohmann::json value);

}

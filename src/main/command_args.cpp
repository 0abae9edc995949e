/*
 * Turns the JSON arguments of one command call into C++ values and words the text for what cannot
 * be decoded. Each decoder that reads a key goes through decode(), which asks lookup() for the
 * value and hands it to a to_… converter; fail() then wraps a converter's detail text into
 * m_failure. Once m_failure is set, lookup() and app() return null at once, so the first failure
 * survives and later decoders yield defaults. The order of the decoder calls therefore decides
 * which text is reported.
 */
#include "main/command_args.h"

#include "common/command_texts.h"
#include "common/json_text.h"

#include <limits>

namespace varno::main {

using nlohmann::json;

namespace {

std::string backticked(std::string_view text) { return "`" + std::string(text) + "`"; }

// How the decoding texts name a JSON value that was found.
std::string describe(json const& value)
{
    // Tested ahead of the type switch, so that such a number is named an integer with its own
    // digits, whatever JSON type holds it.
    if (is_oversized_integer(value))
        return "integer " + backticked(oversized_integer_digits(value));
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "boolean " + backticked(value.get<bool>() ? "true" : "false");
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
        return (value.is_number_float() ? "floating point " : "integer ") + backticked(compact_json(value));
    case json::value_t::string:
        return "string " + compact_json(value);
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    default:
        return "unexpected value";
    }
}

std::string invalid_type(json const& found, std::string_view wanted)
{
    return "invalid type: " + describe(found) + ", expected " + std::string(wanted);
}

// For a value of the right kind but out of range, where invalid_type covers the wrong kind: as an
// i64, 9223372036854775808 is an invalid value, a string an invalid type.
std::string invalid_value(json const& found, std::string_view wanted)
{
    return "invalid value: " + describe(found) + ", expected " + std::string(wanted);
}

// A signed 64-bit integer written without fraction or exponent; else the detail text.
std::optional<std::int64_t> to_i64(json const& value, std::string& detail)
{
    // is_number_integer() is also true for unsigned values, hence the second test. The JSON parser
    // stores a number without a minus sign as unsigned, so -5 returns here while 5 goes through
    // the range check below.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(number);
        detail = invalid_value(value, "i64");
        return std::nullopt;
    }
    if (is_oversized_integer(value)) {
        detail = invalid_value(value, "i64");
        return std::nullopt;
    }
    detail = invalid_type(value, "i64");
    return std::nullopt;
}

}

std::string missing_key_text(std::string_view command_name, std::string_view key)
{
    return "command " + std::string(command_name) + " missing required key " + std::string(key);
}

std::string bytes_payload_text(std::string_view command_name, std::string_view key)
{
    return "command " + std::string(command_name) + " expected a value for key " + std::string(key)
        + " but the IPC call used a bytes payload";
}

std::string state_not_managed_text(std::string_view command_name, std::string_view key)
{
    return "state not managed for field " + backticked(key) + " on command " + backticked(command_name)
        + ". You must call `.manage()` before using this command";
}

CommandArgs::CommandArgs(std::string_view command_name, json const& args, bool bytes_payload,
    CommandState const& state, CommandResponder& responder)
    : m_name(command_name)
    , m_args(args)
    , m_bytes_payload(bytes_payload)
    , m_state(state)
    , m_responder(responder)
{
    // Every command refuses such a call, also one that reads no argument from the page.
    if (m_args.is_discarded() && !m_bytes_payload)
        m_failure = invalid_args_text(m_name, "args", "the arguments are not valid JSON");
}

void CommandArgs::fail(std::string_view key, std::string_view detail)
{
    m_failure = invalid_args_text(m_name, key, detail);
}

// Stored without the invalid-args wrapping that fail() adds, since what is lacking was not
// registered at start-up rather than sent wrongly by the page.
void CommandArgs::fail_unmanaged(std::string_view key) { m_failure = state_not_managed_text(m_name, key); }

json const* CommandArgs::lookup(std::string_view key, bool required)
{
    if (m_failure)
        return nullptr;
    // Refused at the first key looked up, an optional one too. A command that reads no key from
    // the page never gets here, so its bytes payload records no failure.
    if (m_bytes_payload) {
        fail(key, bytes_payload_text(m_name, key));
        return nullptr;
    }
    // Anything but an object has no keys, like an object without this one.
    if (m_args.is_object()) {
        auto found = m_args.find(key);
        if (found != m_args.end()) {
            // Null counts as absent for an optional key only. For a required key it goes on to the
            // converter: to_i64 refuses it as an invalid type, to_any accepts it.
            if (!required && found->is_null())
                return nullptr;
            return &*found;
        }
    }
    if (required)
        fail(key, missing_key_text(m_name, key));
    return nullptr;
}

template<typename T, typename Convert>
std::optional<T> CommandArgs::decode(std::string_view key, bool required, Convert convert)
{
    json const* value = lookup(key, required);
    if (!value)
        return std::nullopt;
    std::string detail;
    std::optional<T> result = convert(*value, detail);
    if (!result)
        fail(key, detail);
    return result;
}

namespace {

std::optional<std::string> to_string(json const& value, std::string& detail)
{
    if (value.is_string())
        return value.get<std::string>();
    detail = invalid_type(value, "a string");
    return std::nullopt;
}

std::optional<bool> to_bool(json const& value, std::string& detail)
{
    if (value.is_boolean())
        return value.get<bool>();
    detail = invalid_type(value, "a boolean");
    return std::nullopt;
}

using OrderUpdates = std::vector<std::vector<std::int64_t>>;

// Decodes all or nothing: one bad element drops the whole list, and the detail names the value
// found, not its position. [[1,7],[2,9]] gives two inner lists of two numbers; the length of an
// inner list is not checked, and an empty outer list is a valid result.
std::optional<OrderUpdates> to_order_updates(json const& value, std::string& detail)
{
    if (!value.is_array()) {
        detail = invalid_type(value, "a sequence");
        return std::nullopt;
    }
    OrderUpdates updates;
    updates.reserve(value.size());
    for (auto const& pair : value) {
        if (!pair.is_array()) {
            detail = invalid_type(pair, "a sequence");
            return std::nullopt;
        }
        auto& inner = updates.emplace_back();
        inner.reserve(pair.size());
        for (auto const& element : pair) {
            auto number = to_i64(element, detail);
            if (!number)
                return std::nullopt;
            inner.push_back(*number);
        }
    }
    return updates;
}

std::optional<json> to_any(json const& value, std::string&) { return plain_json(value); }

}

std::int64_t CommandArgs::i64(std::string_view key)
{
    // The 0 appears only once a failure is recorded. It looks the same as a 0 that was sent, so a
    // row must go through run() or failed() before it uses the number.
    return decode<std::int64_t>(key, true, to_i64).value_or(0);
}

std::optional<std::int64_t> CommandArgs::opt_i64(std::string_view key)
{
    return decode<std::int64_t>(key, false, to_i64);
}

std::string CommandArgs::string(std::string_view key)
{
    return decode<std::string>(key, true, to_string).value_or(std::string());
}

std::optional<std::string> CommandArgs::opt_string(std::string_view key)
{
    return decode<std::string>(key, false, to_string);
}

bool CommandArgs::boolean(std::string_view key)
{
    return decode<bool>(key, true, to_bool).value_or(false);
}

OrderUpdates CommandArgs::order_updates(std::string_view key)
{
    return decode<OrderUpdates>(key, true, to_order_updates).value_or(OrderUpdates());
}

json CommandArgs::json_value(std::string_view key)
{
    return decode<json>(key, true, to_any).value_or(json());
}

std::shared_ptr<AppHandle> CommandArgs::app()
{
    // Without this return, fail_unmanaged() could overwrite the text of an earlier decoder's
    // failure.
    if (m_failure)
        return nullptr;
    auto app = m_state.app();
    if (!app)
        fail_unmanaged("app");
    return app;
}

}

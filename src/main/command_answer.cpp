/*
 * Turns a command's outcome into JSON text and wraps it in a CommandReply. An operation that
 * failed still resolves, with success false in its body; only reject_command produces a rejection.
 */
#include "main/command_answer.h"

#include <cmath>

namespace varno::main {

std::string response_to_json(CommandResponse const& response)
{
    // Joined by hand so that the keys stay in the order success, data, error; a default
    // nlohmann::json object would sort them by name.
    std::string text = response.success ? R"({"success":true,"data":)" : R"({"success":false,"data":)";
    text += compact_json(response.data);
    text += R"(,"error":)";
    text += response.error ? compact_json(*response.error) : "null";
    text += '}';
    return text;
}

CommandAnswer resolve_command_result(CommandResponse const& response)
{
    return CommandReply::resolve(response_to_json(response));
}

CommandAnswer resolve_command_flag(bool flag)
{
    return CommandReply::resolve(flag ? R"({"success":true,"data":true,"error":null})"
                                      : R"({"success":false,"data":false,"error":null})");
}

CommandAnswer resolve_command_value(nlohmann::json const& value)
{
    return CommandReply::resolve(compact_json(value));
}

CommandAnswer resolve_command_unit() { return CommandReply::resolve("null"); }

CommandAnswer resolve_command_bool(bool value) { return CommandReply::resolve(value ? "true" : "false"); }

CommandAnswer respond_f64_result(double value)
{
    // JSON has no number for NaN or infinity, so either is answered as null.
    if (!std::isfinite(value))
        return CommandReply::resolve("null");
    return CommandReply::resolve(compact_json(nlohmann::json(value)));
}

CommandAnswer reject_command(std::string error_text) { return CommandReply::reject(std::move(error_text)); }

}

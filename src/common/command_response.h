#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

namespace varno {

// The result of most commands. Written as JSON in the order success, data, error; objects
// inside `data` keep nlohmann's sorted key order.
struct CommandResponse {
    bool success { false };
    nlohmann::json data;                // null when absent
    std::optional<std::string> error;   // a short message for the author; null when absent

    static CommandResponse ok(nlohmann::json data = nullptr)
    {
        return CommandResponse { .success = true, .data = std::move(data), .error = std::nullopt };
    }

    // success false, data null, the message as `error`.
    static CommandResponse failure(std::string message)
    {
        return CommandResponse { .success = false, .data = nullptr, .error = std::move(message) };
    }

    // The answer of a boolean database operation: success and data both the flag, error null.
    static CommandResponse flag(bool value)
    {
        return CommandResponse { .success = value, .data = value, .error = std::nullopt };
    }
};

}

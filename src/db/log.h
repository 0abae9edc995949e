#pragma once

#include "common/command_response.h"
#include "common/result.h"
#include "db/texts.h"

#include <string_view>
#include <vector>

namespace varno::db {

// One diagnostic line on stderr: "db: <operation>: <error>". Never carries paragraph text.
void log_failure(std::string_view operation, Error const& error);

// The body response of a list: its rows, or the load-failed text after one log line.
template<typename T>
CommandResponse list_response(char const* command, Result<std::vector<T>> const& rows)
{
    if (!rows) {
        log_failure(command, rows.error());
        return CommandResponse::failure(texts::load_failed);
    }
    return CommandResponse::ok(*rows);
}

}

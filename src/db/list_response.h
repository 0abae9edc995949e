#pragma once

#include "common/command_response.h"
#include "common/result.h"
#include "db/log.h"
#include "db/texts.h"

#include <vector>

namespace varno::db {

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

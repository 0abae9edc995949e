#pragma once

#include "common/result.h"

#include <string_view>

namespace varno::db {

// One diagnostic line on stderr: "db: <operation>: <error>". Never carries paragraph text.
void log_failure(std::string_view operation, Error const& error);

}

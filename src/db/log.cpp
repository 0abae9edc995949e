/*
 * Formats failures for std::cerr, which flushes after each output operation.
 */
#include "db/log.h"

#include <iostream>

namespace varno::db {

void log_failure(std::string_view operation, Error const& error)
{
    std::cerr << "db: " << operation << ": " << error.what << '\n';
}

}

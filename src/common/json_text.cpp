/*
 * Turns a JSON value into single-line text.
 */
#include "common/json_text.h"

namespace varno {

std::string compact_json(nlohmann::json const& value)
{
    // -1 means no line breaks and false leaves non-ASCII unescaped; the default strict handler
    // would throw on invalid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}

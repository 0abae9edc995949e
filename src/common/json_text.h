#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace varno {

// Compact JSON text, object keys in byte order (nlohmann's default object). Invalid UTF-8 in a
// string is written as U+FFFD, so writing never throws.
std::string compact_json(nlohmann::json const& value);

}

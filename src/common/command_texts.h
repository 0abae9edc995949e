#pragma once

// The rejection texts of a page's call that both the command table and the web-view layer's own
// plugin commands answer with.

#include <string>
#include <string_view>

namespace varno {

// "Command {name} not found", the name as printable_name shows it.
std::string command_not_found_text(std::string_view name);

// "invalid args `{key}` for command `{name}`: {detail}".
std::string invalid_args_text(std::string_view command_name, std::string_view key, std::string_view detail);

}

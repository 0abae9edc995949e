/*
 * Builds the rejection texts by concatenation; only the name that was not found is escaped.
 */
#include "common/command_texts.h"

#include "common/printable_name.h"

namespace varno {

std::string command_not_found_text(std::string_view name)
{
    return "Command " + printable_name(name) + " not found";
}

std::string invalid_args_text(std::string_view command_name, std::string_view key, std::string_view detail)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_name) + "`: "
        + std::string(detail);
}

}

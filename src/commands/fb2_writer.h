#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "commands/export_blocks.h"

namespace varno::commands {

// The date of `when` in the process's local time zone, as "YYYY-MM-DD".
std::string local_date(std::time_t when);

// The whole FictionBook 2.0 text of the blocks; `date` is written as given.
std::string fb2_document(std::vector<ExportBlock> const& blocks, DocumentLanguage language,
    std::string_view date);

}

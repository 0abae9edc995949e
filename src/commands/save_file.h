#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace varno::commands {

// Writes `bytes` exactly to `path` through a temporary file in the same folder that is renamed
// into place, so a failed write (disk full, no permission, a folder in the way) leaves no half
// file behind and an existing file untouched. Fails with the system's error text.
Result<Done> write_file_replacing(std::filesystem::path const& path, std::string_view bytes);

struct SaveFilter {
    std::string name;      // "Text"
    std::string extension; // "txt"
};

// Asks for a path with the save dialog (suggesting `filename`, one filter) and writes `bytes`
// there. The written path as UTF-8 text (invalid bytes become U+FFFD), nullopt when the author
// dismissed the dialog, or the dialog's or the write's error text.
Result<std::optional<std::string>> save_with_dialog(std::string const& filename, SaveFilter const& filter,
    std::string_view bytes);

}

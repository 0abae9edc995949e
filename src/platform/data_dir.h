#pragma once

#include <filesystem>

namespace varno::platform {

// The per-user data folder: $XDG_DATA_HOME (or ~/.local/share) joined with "VarnoNovels",
// falling back to "VarnoNovels" under the working directory. Never fails, creates nothing.
std::filesystem::path app_data_dir();

}

#include "platform/data_dir.h"

#include <cstdlib>

namespace varno::platform {

namespace {

constexpr char const* product_folder = "VarnoNovels";

std::filesystem::path user_data_base()
{
    // An empty or relative XDG_DATA_HOME is invalid by the base-directory rules and ignored.
    if (char const* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return xdg;
    if (char const* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / ".local" / "share";
    return ".";
}

}

std::filesystem::path app_data_dir()
{
    return user_data_base() / product_folder;
}

}

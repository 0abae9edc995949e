/*
 * Picks the model file to load and keeps the active model name, the one piece of shared state,
 * behind a mutex. resolve_model_path tries the environment first and the models folder second,
 * reading the name through active_model_name. Names are checked as they are stored, and the path
 * found supplies the name that current_model_name reports.
 */
#include "ai/model_path.h"

#include "common/utf8.h"
#include "platform/data_dir.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace varno::ai {

namespace {

std::mutex active_model_mutex;
std::optional<std::string> active_model;

}

std::filesystem::path models_dir()
{
    return platform::app_data_dir() / "model";
}

bool is_safe_file_name(std::string_view name)
{
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos)
        return false;
    // Read as unsigned char so that UTF-8 bytes of 0x80 and above pass the control test; where
    // char is signed, 0xD9 would be negative and fall below 0x20.
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool is_valid_model_name(std::string_view name)
{
    if (name.empty() || name.front() == '.' || !is_valid_utf8(name))
        return false;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool is_regular_model_file(std::filesystem::path const& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && !error;
}

std::optional<std::filesystem::path> resolve_model_path()
{
    // An unset, non-UTF-8 or non-regular MODEL_PATH is not an error: the search goes on with the
    // active name.
    if (char const* value = std::getenv("MODEL_PATH"); value && is_valid_utf8(value)) {
        std::filesystem::path path(value);
        if (is_regular_model_file(path))
            return path;
    }
    auto name = active_model_name();
    if (!name || name->empty())
        return std::nullopt;
    std::error_code error;
    std::filesystem::directory_iterator it(models_dir(), error);
    if (error)
        return std::nullopt;
    for (auto end = std::filesystem::directory_iterator(); it != end; it.increment(error)) {
        if (error)
            return std::nullopt;
        auto const& path = it->path();
        if (path.extension().string() != ".gguf")
            continue;
        if (path.filename().string() == *name && is_valid_model_name(*name))
            return is_regular_model_file(path) ? std::optional(path) : std::nullopt;
    }
    return std::nullopt;
}

std::string model_name_of(std::filesystem::path const& path)
{
    // Only the last extension goes: "my.v2.gguf" gives "my.v2", while ".gguf" counts as all stem,
    // fails the leading-dot rule and becomes "default".
    auto stem = path.stem().string();
    if (!is_valid_model_name(stem))
        return "default";
    return stem;
}

std::string current_model_name()
{
    auto path = resolve_model_path();
    return path ? model_name_of(*path) : "default";
}

void set_active_model(std::optional<std::string> name)
{
    bool usable = name && is_valid_model_name(*name);
    std::lock_guard lock(active_model_mutex);
    if (usable)
        active_model = std::move(name);
    else
        active_model.reset();
}

std::optional<std::string> active_model_name()
{
    // The copy is made under the lock, so a later set_active_model does not touch the caller's
    // string.
    std::lock_guard lock(active_model_mutex);
    return active_model;
}

}

#include "ai/kv_cache.h"

#include "ai/model_path.h"
#include "platform/data_dir.h"

#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace varno::ai {

namespace {

std::mutex loaded_model_mutex;
std::optional<std::string> loaded_model;

std::mutex invalidations_mutex;
std::vector<StateInvalidation> invalidations;

std::optional<std::string> state_file_name(std::string_view prefix, std::string_view key, std::string_view lang)
{
    auto name = std::string(prefix) + "__" + std::string(key) + "__" + std::string(lang) + ".bin";
    if (lang.find('/') != std::string_view::npos || lang.find('\\') != std::string_view::npos
        || key.find('/') != std::string_view::npos || key.find('\\') != std::string_view::npos
        || !is_safe_file_name(name))
        return std::nullopt;
    return name;
}

void invalidate(std::string_view prefix, StateKind kind, std::int64_t novel_id)
{
    {
        std::lock_guard lock(invalidations_mutex);
        invalidations.push_back({ kind, novel_id });
    }
    std::error_code error;
    std::filesystem::directory_iterator it(kv_cache_dir(), error);
    if (error)
        return;
    for (auto end = std::filesystem::directory_iterator(); it != end; it.increment(error)) {
        if (error)
            return;
        std::error_code ignored;
        if (!it->is_directory(ignored))
            continue;
        for (char const* lang : { "ar", "en" }) {
            if (auto name = state_file_name(prefix, std::to_string(novel_id), lang))
                std::filesystem::remove(it->path() / *name, ignored);
        }
    }
}

}

std::filesystem::path kv_cache_dir()
{
    auto dir = platform::app_data_dir() / "kv_cache";
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

std::filesystem::path kv_model_dir(std::string const& model_name)
{
    auto dir = kv_cache_dir() / model_name;
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

std::string state_model_name()
{
    {
        std::lock_guard lock(loaded_model_mutex);
        if (loaded_model)
            return *loaded_model;
    }
    return current_model_name();
}

void set_loaded_model_name(std::optional<std::string> name)
{
    std::lock_guard lock(loaded_model_mutex);
    loaded_model = std::move(name);
}

std::optional<std::string> data_kv_file_name(std::int64_t novel_id, std::string_view lang)
{
    return state_file_name("data", std::to_string(novel_id), lang);
}

std::optional<std::string> persona_kv_file_name(std::int64_t novel_id, std::string_view lang)
{
    return state_file_name("persona", std::to_string(novel_id), lang);
}

std::optional<std::string> trace_kv_file_name(std::string_view indicator, std::string_view lang)
{
    return state_file_name("trace", indicator, lang);
}

bool data_kv_exists(std::int64_t novel_id, std::string_view lang)
{
    auto dir = kv_model_dir(state_model_name());
    auto name = data_kv_file_name(novel_id, lang);
    if (!name)
        return false;
    std::error_code error;
    return std::filesystem::exists(dir / *name, error) && !error;
}

void invalidate_data_kv(std::int64_t novel_id)
{
    invalidate("data", StateKind::Data, novel_id);
}

void invalidate_persona_kv(std::int64_t novel_id)
{
    invalidate("persona", StateKind::Persona, novel_id);
}

std::vector<StateInvalidation> take_state_invalidations()
{
    std::lock_guard lock(invalidations_mutex);
    return std::exchange(invalidations, {});
}

}

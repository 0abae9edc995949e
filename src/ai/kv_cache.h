#pragma once

#include "ai/jobs.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno::ai {

// The data folder joined with "kv_cache"; created with its parents (failures ignored).
std::filesystem::path kv_cache_dir();

// kv_cache_dir joined with `model_name`; created.
std::filesystem::path kv_model_dir(std::string const& model_name);

// The folder name of cached states: the loaded model's while a worker holds one, otherwise
// the model that resolve_model_path names ("default" for none).
std::string state_model_name();

// Called by the worker: the name of the model it loaded, or nullopt when it ends.
void set_loaded_model_name(std::optional<std::string> name);

// State file names; nullopt when a part would not stay one plain file name in the folder.
std::optional<std::string> data_kv_file_name(std::int64_t novel_id, std::string_view lang);
std::optional<std::string> persona_kv_file_name(std::int64_t novel_id, std::string_view lang);
std::optional<std::string> trace_kv_file_name(std::string_view indicator, std::string_view lang);

// "data_kv_exists": whether the data state file of the novel and language exists.
bool data_kv_exists(std::int64_t novel_id, std::string_view lang);

// "invalidate_data_kv" / "invalidate_persona_kv": delete the novel's state files ("ar" and
// "en") in every model folder, and tell the worker to drop a matching state it holds.
void invalidate_data_kv(std::int64_t novel_id);
void invalidate_persona_kv(std::int64_t novel_id);

struct StateInvalidation {
    StateKind kind;
    std::int64_t novel_id;
};

// The invalidations since the last call (the worker drains them before every job).
std::vector<StateInvalidation> take_state_invalidations();

}

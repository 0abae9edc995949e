#pragma once

#include "ai/jobs.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varno::ai {

// The data folder joined with "kv_cache"; created with its parents (failures ignored).
std::filesystem::path kv_cache_dir();

// kv_cache_dir joined with `model_name`; created.
std::filesystem::path kv_model_dir(std::string const& model_name);

// Which weights a model file holds, as far as its metadata tells: a file replaced under the
// same name has another size or modification time.
struct ModelIdentity {
    std::uint64_t size { 0 };
    std::int64_t mtime_ns { 0 };
    bool operator==(ModelIdentity const&) const = default;
};
std::optional<ModelIdentity> model_identity_of(std::filesystem::path const& path);

// The model a worker holds, from the start of its load until it has freed it.
struct LoadedModel {
    std::filesystem::path path;
    std::string name; // its folder under "kv_cache"
    ModelIdentity identity;
};
void set_loaded_model(std::optional<LoadedModel> model);
std::optional<LoadedModel> loaded_model();

// The folder name of cached states: the loaded model's while a worker holds one, otherwise
// the model that resolve_model_path names ("default" for none).
std::string state_model_name();

// State file names; nullopt when a part would not stay one plain file name in the folder.
std::optional<std::string> data_kv_file_name(std::int64_t novel_id, std::string_view lang);
std::optional<std::string> persona_kv_file_name(std::int64_t novel_id, std::string_view lang);
std::optional<std::string> trace_kv_file_name(std::string_view indicator, std::string_view lang);

// "data_kv_exists": whether the data state file of the novel and language exists and, when a
// model is loaded or named, was made from that model's file (as its record says).
bool data_kv_exists(std::int64_t novel_id, std::string_view lang);

// "invalidate_data_kv" / "invalidate_persona_kv": delete the novel's state files ("ar" and
// "en") in every model folder; a state of that kind and novel that the worker holds, or is
// building from texts read before, is dropped rather than used again or saved.
void invalidate_data_kv(std::int64_t novel_id);
void invalidate_persona_kv(std::int64_t novel_id);

// A renamed or deleted novel: both kinds are invalidated and its persona and data state files
// of every language are deleted in every model folder.
void forget_novel_states(std::int64_t novel_id);

// Invalidations so far; a builder stamps its job with it before it reads the job's texts.
std::uint64_t state_epoch();
// Whether the state (kind, novel) was invalidated after `epoch`. Never for trace states.
bool state_invalidated_since(StateKind kind, std::optional<std::int64_t> novel_id, std::uint64_t epoch);

// What a state file was made from, kept beside it ("<file>.meta"): a file is used only when
// all of it matches the job and the loaded model, and the state holds that many tokens.
struct StateRecord {
    StateKind kind { StateKind::Persona };
    std::string key; // the novel id in decimal, or the trace indicator
    std::string lang;
    ModelIdentity model;
    std::uint64_t tokens { 0 };
};
StateRecord state_record_for(AiJob const& job, ModelIdentity const& model, std::uint64_t tokens);

// The token count recorded for `state_file` when its record matches `expected` (whose
// `tokens` is ignored) and the state file is the one recorded; nullopt otherwise.
std::optional<std::uint64_t> matching_state_tokens(std::filesystem::path const& state_file, StateRecord const& expected);

// Where the worker writes a state before installing it.
std::filesystem::path staging_path_of(std::filesystem::path const& state_file);

// Moves the staged state into place with its record, unless the state (kind, novel) was
// invalidated after `epoch`; then the staged file is removed. True when installed.
bool install_state_file(std::filesystem::path const& state_file, StateRecord const& record,
    std::optional<std::int64_t> novel_id, std::uint64_t epoch);

}

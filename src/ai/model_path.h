#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varno::ai {

// The models folder: the data folder joined with "model". Not created here.
std::filesystem::path models_dir();

// True when `name` may be used as one file name inside our folders: not empty, not ".",
// and free of "/", "\", "..", NUL and other control characters.
bool is_safe_file_name(std::string_view name);

// The one rule for a model file's name, applied alike to listing, choosing, importing and
// deleting: valid UTF-8, not empty, no leading "." (so never "." or "..", and no hidden or
// temporary file), and free of "/", "\", NUL and other control characters. One component that
// cannot leave the models folder; "my..model.gguf" is a valid name.
bool is_valid_model_name(std::string_view name);

// Whether `path` is a regular file once links are followed. Nothing else is ever a model
// file: opening a FIFO waits for a writer, and a folder or device is no model.
bool is_regular_model_file(std::filesystem::path const& path);

// The model file a worker would load: MODEL_PATH when it names a regular file, otherwise the
// regular file of the models folder whose name is the active model name (extension "gguf").
std::optional<std::filesystem::path> resolve_model_path();

// The stem of the resolved model file, or "default" when there is none or it is not UTF-8.
std::string current_model_name();

// The stem of `path` as the name of its cached-state folder ("default" when not UTF-8).
std::string model_name_of(std::filesystem::path const& path);

// "set_active_model": stores a valid model name; an absent or invalid name clears it.
void set_active_model(std::optional<std::string> name);

std::optional<std::string> active_model_name();

}

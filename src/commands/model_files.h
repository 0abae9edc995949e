#pragma once

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace varno {

// "list_models": {"active": file name or null, "files": [{"gguf","name","size"}], "loaded"}.
nlohmann::json list_models();

// "delete_model_file": deletes the file of the models folder and its cached states. An error
// text: "bad_name", "bad_file" (no regular file: a folder, FIFO, device), "unload_first" (it is
// the loaded model, or the deletion failed while a model is loaded) or the system's text.
std::optional<std::string> delete_model_file(std::string const& name);

// "import_model_file": asks for a GGUF file and moves it into the models folder. True when a
// file was placed, false when the dialog was dismissed; an error text otherwise ("bad_file"
// also for a chosen path that is no regular file, "unload_first" when the file would replace the loaded model's, the system's text, or the
// dialog's failure). A copy goes through a temporary name, so a
// failed copy never leaves a broken model file.
Result<bool> import_model_file();

}

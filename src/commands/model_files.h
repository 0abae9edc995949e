#pragma once

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace varno::commands {

// Why a model file command refused.
enum class ModelFileFailure : std::uint8_t {
    BadName,     // "bad_name": not one plain file name of the models folder
    BadFile,     // "bad_file": no regular file (a folder, FIFO, device), or no file name
    UnloadFirst, // "unload_first": the loaded model's file, or a failure while a model is loaded
    System,      // the system's text, or the dialog's failure, in `what`
};
using ModelFileError = KindError<ModelFileFailure>;

// The text the command rejects with.
std::string model_file_error_text(ModelFileError const& error);

// "list_models": {"active": file name or null, "files": [{"gguf","name","size"}], "loaded"}.
nlohmann::json list_models();

// "delete_model_file": deletes the file of the models folder and its cached states. Refused
// with BadName, BadFile, UnloadFirst (it is the loaded model, or the deletion failed while a
// model is loaded) or the system's text.
Result<Done, ModelFileError> delete_model_file(std::string const& name);

// "import_model_file": asks for a GGUF file and moves it into the models folder. True when a
// file was placed, false when the dialog was dismissed. Refused with BadFile (also for a chosen
// path that is no regular file), UnloadFirst (the file would replace the loaded model's), the
// system's text or the dialog's failure. A copy goes through a temporary name, so a failed copy
// never leaves a broken model file.
Result<bool, ModelFileError> import_model_file();

}

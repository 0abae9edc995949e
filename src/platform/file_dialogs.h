#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace varno::platform {

struct FileFilter {
    std::string name;                  // shown to the author, e.g. "GGUF"
    std::vector<std::string> patterns; // e.g. "*.gguf"
};

struct SaveDialogRequest {
    std::string proposed_name;
    std::vector<FileFilter> filters;
};

struct OpenDialogRequest {
    std::vector<FileFilter> filters;
};

// The chosen path, or nullopt when the author dismissed the dialog; an Error when the dialog
// could not be shown.
using DialogAnswer = Result<std::optional<std::filesystem::path>>;

// Implemented by the GUI (GTK's native chooser, run on the main thread) and installed at
// start-up; the core calls these from any thread and blocks until the author answers.
struct FileDialogs {
    std::function<DialogAnswer(SaveDialogRequest const&)> save;
    std::function<DialogAnswer(OpenDialogRequest const&)> open;
};
void install_file_dialogs(FileDialogs dialogs);

// Test hooks: when VARNO_TEST_SAVE_PATH / VARNO_TEST_OPEN_PATH is set, its value answers the
// dialog without showing one ("cancel" dismisses it). Otherwise the installed dialogs answer;
// with none installed the call fails.
DialogAnswer choose_save_path(SaveDialogRequest const& request);
DialogAnswer choose_open_path(OpenDialogRequest const& request);

}

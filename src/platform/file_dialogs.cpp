/*
 * Answers requests for a save or open path, first from an environment variable and otherwise
 * through a pair of callbacks shared under a mutex. Each request copies its callback while holding
 * the lock and calls it afterwards, so a dialog can block without stopping other threads from
 * asking or installing.
 */
#include "platform/file_dialogs.h"

#include <cstdlib>
#include <mutex>

namespace varno::platform {

namespace {

std::mutex dialogs_mutex;
FileDialogs installed_dialogs;

std::optional<DialogAnswer> answer_from_environment(char const* variable)
{
    char const* value = std::getenv(variable);
    if (!value)
        return std::nullopt;
    // The outer optional tells whether the variable is set, the inner one whether a path was
    // chosen: "cancel" gives a present answer without a path.
    if (std::string_view(value) == "cancel")
        return DialogAnswer(std::optional<std::filesystem::path>());
    return DialogAnswer(std::optional<std::filesystem::path>(value));
}

}

void install_file_dialogs(FileDialogs dialogs)
{
    std::lock_guard lock(dialogs_mutex);
    installed_dialogs = std::move(dialogs);
}

DialogAnswer choose_save_path(SaveDialogRequest const& request)
{
    if (auto answer = answer_from_environment("VARNO_TEST_SAVE_PATH"))
        return std::move(*answer);
    std::function<DialogAnswer(SaveDialogRequest const&)> save;
    {
        std::lock_guard lock(dialogs_mutex);
        save = installed_dialogs.save;
    }
    if (!save)
        return Error { "no save dialog available" };
    return save(request);
}

DialogAnswer choose_open_path(OpenDialogRequest const& request)
{
    if (auto answer = answer_from_environment("VARNO_TEST_OPEN_PATH"))
        return std::move(*answer);
    std::function<DialogAnswer(OpenDialogRequest const&)> open;
    {
        std::lock_guard lock(dialogs_mutex);
        open = installed_dialogs.open;
    }
    if (!open)
        return Error { "no open dialog available" };
    return open(request);
}

}

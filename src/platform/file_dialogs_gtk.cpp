/*
 * Runs GTK's native file chooser for requests from any thread. A request on the main thread runs
 * the chooser directly; one from another thread queues it with run_on_main and waits on a future.
 * The wait wakes every 50 ms to look at an atomic flag, which is only ever set to true and makes
 * later requests return at once with no path.
 */
#include "platform/file_dialogs_gtk.h"

#include "platform/file_dialogs.h"
#include "platform/main_thread.h"
#include "platform/owned.h"

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <future>

namespace varno::platform {

namespace {

std::atomic<bool> dialogs_dismissed { false };

void add_filters(GtkFileChooser* chooser, std::vector<FileFilter> const& filters)
{
    for (auto const& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (auto const& pattern : filter.patterns)
            gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
        // The chooser takes over the filter's floating reference, so nothing is released here.
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

// Main thread: runs the chooser modally and returns the chosen path.
DialogAnswer run_chooser(GtkFileChooserAction action, std::string const& proposed_name,
    std::vector<FileFilter> const& filters)
{
    bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    GObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(nullptr, nullptr, action,
        saving ? "_Save" : "_Open", "_Cancel"));
    if (!dialog)
        return Error { "cannot create the file chooser" };
    auto* chooser = GTK_FILE_CHOOSER(dialog.get());
    if (saving) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!proposed_name.empty())
            gtk_file_chooser_set_current_name(chooser, proposed_name.c_str());
    }
    add_filters(chooser, filters);
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = std::filesystem::path(name);
            // GTK hands over a newly allocated string; the path has already copied it.
            g_free(name);
        }
    }
    return chosen;
}

// Name and filters are taken by value because the queued work may still hold them after this
// function has returned on a dismissal.
DialogAnswer run_on_main_and_wait(GtkFileChooserAction action, std::string proposed_name,
    std::vector<FileFilter> filters)
{
    if (dialogs_dismissed)
        return DialogAnswer(std::optional<std::filesystem::path>());
    if (on_main_thread())
        return run_chooser(action, proposed_name, filters);
    // std::function needs a copyable callable and a promise can only be moved, hence the shared
    // pointer.
    auto answer = std::make_shared<std::promise<DialogAnswer>>();
    auto future = answer->get_future();
    run_on_main([answer, action, proposed_name = std::move(proposed_name), filters = std::move(filters)] {
        answer->set_value(run_chooser(action, proposed_name, filters));
    });
    try {
        // If the main loop ends before the chooser's turn, nothing fulfils the promise. The timed
        // wait lets this thread notice the dismissal instead of blocking for good.
        while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (dialogs_dismissed)
                return DialogAnswer(std::optional<std::filesystem::path>());
        }
        return future.get();
    } catch (std::future_error const&) {
        return Error { "the file chooser was never shown" };
    }
}

}

void install_gtk_file_dialogs()
{
    install_file_dialogs(FileDialogs {
        .save = [](SaveDialogRequest const& request) {
            return run_on_main_and_wait(GTK_FILE_CHOOSER_ACTION_SAVE, request.proposed_name, request.filters);
        },
        .open = [](OpenDialogRequest const& request) {
            return run_on_main_and_wait(GTK_FILE_CHOOSER_ACTION_OPEN, std::string(), request.filters);
        },
    });
}

void dismiss_gtk_file_dialogs()
{
    dialogs_dismissed = true;
}

}

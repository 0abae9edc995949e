/*
 * Shows errors in GTK message boxes, either blocking until the box is closed or asking a yes/no
 * question answered through a callback. Both paths first offer their texts to the test hook, which
 * prints them and suppresses the window when VARNO_TEST_ERROR_DIALOG is exactly "print". GTK must
 * already be initialised when a real box is built.
 */
#include "platform/error_dialog_gtk.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string_view>

namespace varno::platform {

namespace {

// The test hook: the texts printed, nothing shown.
bool printed(std::string const& primary, std::string const& secondary)
{
    char const* hook = std::getenv("VARNO_TEST_ERROR_DIALOG");
    if (!hook || std::string_view(hook) != "print")
        return false;
    for (auto const* text : { &primary, &secondary }) {
        // Each line gets its own prefix: "a\nb" prints two lines, an empty text none.
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);)
            std::cout << "error dialog: " << line << '\n';
    }
    std::cout.flush();
    return true;
}

}

void show_error_dialog(std::string const& primary, std::string const& secondary)
{
    if (printed(primary, secondary))
        return;
    // Passing the text through "%s" keeps a percent sign in it from being read as a format
    // directive.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
        GTK_BUTTONS_CLOSE, "%s", primary.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    // Raised and given the keyboard also where no window manager would do it.
    gtk_window_present(GTK_WINDOW(dialog));
    // Runs a nested main loop, so other GTK events are still handled while the caller waits.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// Returns without waiting for the user; under the test hook, `answered` gets false before the
// return.
void ask_in_dialog(GtkWindow* parent, std::string const& primary, std::string const& secondary,
    std::string const& yes, std::string const& no, std::function<void(bool)> answered)
{
    if (printed(primary, secondary)) {
        answered(false);
        return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(parent,
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE,
        "%s", primary.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), no.c_str(), GTK_RESPONSE_NO, yes.c_str(), GTK_RESPONSE_YES, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    // The signal connection owns the heap copy of the callback and deletes it when disconnected.
    g_signal_connect_data(dialog, "response",
        G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer data) noexcept {
            // A copy: destroying the dialog frees the one it holds.
            auto const answer = *static_cast<std::function<void(bool)>*>(data);
            gtk_widget_destroy(GTK_WIDGET(shown));
            // Closing the window gives a different response code, so it counts as no.
            answer(response == GTK_RESPONSE_YES);
        }),
        new std::function<void(bool)>(std::move(answered)),
        [](gpointer data, GClosure*) noexcept { delete static_cast<std::function<void(bool)>*>(data); },
        GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

}

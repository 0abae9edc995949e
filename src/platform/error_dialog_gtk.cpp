#include "platform/error_dialog_gtk.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string_view>

namespace varno::platform {

void show_error_dialog(std::string const& primary, std::string const& secondary)
{
    if (char const* hook = std::getenv("VARNO_TEST_ERROR_DIALOG"); hook && std::string_view(hook) == "print") {
        for (auto const* text : { &primary, &secondary }) {
            std::istringstream lines(*text);
            for (std::string line; std::getline(lines, line);)
                std::cout << "error dialog: " << line << '\n';
        }
        std::cout.flush();
        return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
        GTK_BUTTONS_CLOSE, "%s", primary.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    // Raised and given the keyboard also where no window manager would do it.
    gtk_window_present(GTK_WINDOW(dialog));
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}

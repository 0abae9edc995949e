#pragma once

#include <functional>
#include <string>

typedef struct _GtkWindow GtkWindow;

namespace varno::platform {

// Shows a modal error message and waits until the author closes it. Main thread only; GTK
// must be initialised. Test hook: when VARNO_TEST_ERROR_DIALOG is "print", the dialog's texts
// go to standard output as "error dialog: <primary>" and "error dialog: <secondary>" lines
// (one per line of text) and nothing is shown.
void show_error_dialog(std::string const& primary, std::string const& secondary);

// Shows an error message over `parent` with two choices and returns at once; `answered(true)`
// runs when the author takes `yes`, `answered(false)` for `no` or a close. Main thread only. The
// same test hook prints the texts and answers no.
void ask_in_dialog(GtkWindow* parent, std::string const& primary, std::string const& secondary,
    std::string const& yes, std::string const& no, std::function<void(bool)> answered);

}

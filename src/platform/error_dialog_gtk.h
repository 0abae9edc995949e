#pragma once

#include <string>

namespace varno::platform {

// Shows a modal error message and waits until the author closes it. Main thread only; GTK
// must be initialised. Test hook: when VARNO_TEST_ERROR_DIALOG is "print", the dialog's texts
// go to standard output as "error dialog: <primary>" and "error dialog: <secondary>" lines
// (one per line of text) and nothing is shown.
void show_error_dialog(std::string const& primary, std::string const& secondary);

}

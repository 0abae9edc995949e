#pragma once

namespace varno::platform {

// Installs GTK's native file choosers as the application's save and open dialogs. They run on
// the main thread; a caller on another thread waits for the author's answer.
void install_gtk_file_dialogs();

// Once the main loop has ended no dialog can show: from then on every dialog asked, and every one
// asked before that the loop never showed, is answered as dismissed.
void dismiss_gtk_file_dialogs();

}

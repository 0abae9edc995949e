#pragma once

namespace varno::platform {

// Installs GTK's native file choosers as the application's save and open dialogs. They run on
// the main thread; a caller on another thread waits for the author's answer.
void install_gtk_file_dialogs();

}

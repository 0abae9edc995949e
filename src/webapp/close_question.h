#pragma once

// The window's own question when its page does not answer a close request: wait for the page, or
// close the program now. Main thread only.

#include <functional>
#include <string_view>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace varno::webapp {

// The page's interface language, which the window's own texts follow.
enum class InterfaceLanguage { Arabic, English };

// The language a page's root element names ("ar", "en"): Arabic for "ar", English for any other,
// as the page itself reads its setting.
InterfaceLanguage interface_language(std::string_view lang);

// Shows the question over `parent` and returns at once with the dialog, which its caller may
// destroy to take the question back unanswered. `answered(true)` runs when the author chooses to
// close now, `answered(false)` to wait (or closes the dialog), after the dialog is gone.
// Test hook: when VARNO_TEST_CLOSE_QUESTION is "close" or "wait", the texts go to standard output
// as "close question: <line>" lines, nothing is shown, the hook's choice answers at once and the
// result is null.
GtkWidget* ask_close_question(GtkWindow* parent, InterfaceLanguage language, std::function<void(bool close)> answered);

}

/*
 * Asks the author whether to wait for a silent page or close the program, in Arabic or English.
 * ask_close_question() either lets the environment's choice answer on the spot or builds a modal
 * GTK dialog and returns while it is still showing. The dialog's response handler owns a copy of
 * the callback, so the callback lives as long as the handler stays connected and is freed with it,
 * whether or not the author answered.
 */
#include "webapp/close_question.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace varno::webapp {

namespace {

struct QuestionTexts {
    char const* primary;
    char const* secondary;
    char const* wait;
    char const* close;
};

constexpr QuestionTexts arabic_texts {
    "الصفحة لا تستجيب.",
    "يمكنك انتظارها أو إغلاق البرنامج الآن.\n"
    "عملك المحفوظ سليم، أما نص كتبته في الصفحة ولم يُحفظ بعد فقد يضيع.",
    "انتظار",
    "إغلاق الآن",
};

constexpr QuestionTexts english_texts {
    "The page is not responding.",
    "You can wait for it, or close the program now.\n"
    "Your saved work is intact; text typed in the page and not yet saved may be lost.",
    "Wait",
    "Close now",
};

// The test hook's choice: "close", "wait", or none.
std::string_view hook_choice()
{
    char const* hook = std::getenv("VARNO_TEST_CLOSE_QUESTION");
    std::string_view choice = hook ? hook : "";
    // Any other value counts as unset, so the dialog is shown as usual.
    return choice == "close" || choice == "wait" ? choice : std::string_view();
}

// GTK takes a widget's direction from the default unless it is set on the widget itself.
void set_direction(GtkWidget* widget, GtkTextDirection direction)
{
    gtk_widget_set_direction(widget, direction);
    if (GTK_IS_CONTAINER(widget)) {
        // forall also reaches the internal children that foreach would leave out. The direction
        // travels as an integer inside the data pointer.
        gtk_container_forall(GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) { set_direction(child, static_cast<GtkTextDirection>(GPOINTER_TO_INT(data))); },
            GINT_TO_POINTER(direction));
    }
}

}

InterfaceLanguage interface_language(std::string_view lang)
{
    // An exact comparison: "ar-EG" or an empty text gives English.
    return lang == "ar" ? InterfaceLanguage::Arabic : InterfaceLanguage::English;
}

GtkWidget* ask_close_question(GtkWindow* parent, InterfaceLanguage language, std::function<void(bool close)> answered)
{
    auto const& texts = language == InterfaceLanguage::Arabic ? arabic_texts : english_texts;
    if (auto choice = hook_choice(); !choice.empty()) {
        for (auto const* text : { texts.primary, texts.secondary }) {
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);)
                std::cout << "close question: " << line << '\n';
        }
        std::cout.flush();
        // The callback has already run when the caller receives the null result.
        answered(choice == "close");
        return nullptr;
    }
    // The texts are passed as arguments to "%s", so a percent sign in one would not be read as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", texts.primary);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts.secondary);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), texts.close, GTK_RESPONSE_CLOSE, texts.wait, GTK_RESPONSE_CANCEL, nullptr);
    // Enter chooses waiting, the answer that loses no text.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    set_direction(dialog, language == InterfaceLanguage::Arabic ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
    // Dismissing the dialog also arrives here, with a response other than GTK_RESPONSE_CLOSE, and
    // so counts as waiting. Destroying it from outside emits no response, and the callback does
    // not run.
    g_signal_connect_data(dialog, "response",
        G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer data) noexcept {
            // A copy: destroying the dialog frees the one it holds.
            auto const answer = *static_cast<std::function<void(bool)>*>(data);
            // From here on only the local copy may be used. What it throws is caught below,
            // because an exception leaving this noexcept handler would end the process.
            gtk_widget_destroy(GTK_WIDGET(shown));
            try {
                answer(response == GTK_RESPONSE_CLOSE);
            } catch (std::exception const& e) {
                std::cerr << "webapp: the close question's answer failed: " << e.what() << '\n';
            }
        }),
        new std::function<void(bool)>(std::move(answered)),
        [](gpointer data, GClosure*) noexcept { delete static_cast<std::function<void(bool)>*>(data); },
        GConnectFlags(0));
    // Raised and given the keyboard also where no window manager would do it.
    gtk_window_present(GTK_WINDOW(dialog));
    return dialog;
}

}

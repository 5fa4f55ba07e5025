#pragma once
// Confirmations, questions and messages of the screens. A page model asks through this interface and never opens
// a dialog itself: the program answers with real dialogs (app/shell/ui/qt_interaction.h), tests with a script
// (testing/screens/scripted_interaction.h), so no test waits for a dialog on a timer.
//
// Texts are Albanian source texts with their placeholder values; the dialog translates them when it shows them.
// Every dialog and every button has a fixed key: the dialog's and the button's objectName, and the answer.

#include "app/shell/text_params.h"

#include <optional>
#include <string>
#include <vector>

namespace brovane::shell {

enum class MessageKind { information, warning, error };

struct Choice {
    std::string key;
    std::string text;
};

struct Message {
    std::string key;
    MessageKind kind = MessageKind::information;
    std::string title;
    std::string text;
    TextParams params; // the values of the placeholders of the title and the text
};

// A message the user answers by picking one of its choices.
struct Question : Message {
    std::vector<Choice> choices; // the buttons, in this order on every platform
    std::string defaultChoice;   // the filled button, which Enter presses; empty: none
    // What Escape and the window's close button answer; empty: they dismiss the question, which answers nothing.
    std::string escapeChoice;
};

class Interaction {
  public:
    virtual ~Interaction() = default;
    // Blocks until answered: the key of the chosen choice, or nullopt when the question was dismissed.
    virtual std::optional<std::string> ask(const Question& question) = 0;
    // Shows a message the user acknowledges.
    virtual void tell(const Message& message) = 0;
};

// A confirmation: true only when the user picked `acceptKey`.
inline bool confirm(Interaction& interaction, const Question& question, const std::string& acceptKey)
{
    return interaction.ask(question) == acceptKey;
}

} // namespace brovane::shell

#pragma once
// The interaction interface on Qt dialogs. A question becomes a dialog of our own rather than a message box: a
// message box turns Escape and the close button into one of its buttons, and a question may need dismissing to
// answer none. Tests never run these dialogs; they build one to look at it (screenshots) or to check its
// rendering, and answer questions through a script.

#include "app/shell/interaction.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

namespace brovane::shell {

// The dialog of a question, not yet shown: objectName the question's key, one button per choice with the choice's
// key as objectName. Pressing a button closes it with that choice; Escape and the close button reject it.
std::unique_ptr<QDialog> buildQuestionDialog(const Question& question, const Translator& translator,
                                             QWidget* parent = nullptr);
// The answer of a closed question dialog: the pressed button's key, else the question's escape choice, else none.
std::optional<std::string> answerOf(const QDialog& dialog, const Question& question);

// The dialog of a message, with one OK button ("ok").
std::unique_ptr<QDialog> buildMessageDialog(const Message& message, const Translator& translator,
                                            QWidget* parent = nullptr);

class QtInteraction final : public Interaction {
  public:
    // Dialogs open over `parent` (may be null) in the translator's language.
    QtInteraction(const Translator& translator, QWidget* parent = nullptr) : translator_(translator), m_parent(parent)
    {
    }

    std::optional<std::string> ask(const Question& question) override;
    void tell(const Message& message) override;

  private:
    const Translator& translator_;
    QWidget* m_parent;
};

} // namespace brovane::shell

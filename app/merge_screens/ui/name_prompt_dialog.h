// The Merge page's text prompt as a dialog: the title, one line of text ("askText") that starts with the proposal,
// "Anulo" and the filled "Ruaj" ("askOk"), which Enter presses.
#pragma once

#include "app/merge_screens/name_prompt.h"
#include "app/shell/text_params.h"

#include <QDialog>

#include <optional>
#include <string>

class QLineEdit;

namespace brovane::merge_screens {

class NamePromptDialog : public QDialog {
    Q_OBJECT
  public:
    NamePromptDialog(const std::string& title, const std::string& initial, const shell::Translator& translate,
                     QWidget* parent = nullptr);
    std::string text() const;

  private:
    QLineEdit* m_field = nullptr;
};

class QtNamePrompt final : public NamePrompt {
  public:
    QtNamePrompt(const shell::Translator& translate, QWidget* parent) : m_translate(translate), m_parent(parent) {}
    std::optional<std::string> askName(const std::string& title, const std::string& initial) override;

  private:
    const shell::Translator& m_translate;
    QWidget* m_parent;
};

} // namespace brovane::merge_screens

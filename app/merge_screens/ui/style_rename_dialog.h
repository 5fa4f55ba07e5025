// "Riemërto stilin": one field holding the style's name, the Pa4X name rule checked at every change, and a rename
// button that takes the text exactly as typed only while the rule finds nothing.
#pragma once

#include "app/shell/text_params.h"

#include <QDialog>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace brovane::merge_screens {

class StyleRenameDialog : public QDialog {
    Q_OBJECT
  public:
    StyleRenameDialog(const std::string& currentName, const shell::Translator& translate, QWidget* parent = nullptr);

    std::string text() const;
    static constexpr int kMaxCharacters = 28;

  private:
    void check();

    const shell::Translator& m_translate;
    QLineEdit* m_field = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_rename = nullptr;
};

// The name typed, or none when the dialog was cancelled or closed.
std::optional<std::string> showStyleRenameDialog(QWidget* parent, const shell::Translator& translate,
                                                 const std::string& currentName);

} // namespace brovane::merge_screens

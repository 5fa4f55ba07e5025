// The small dialogs of the Merge screens: the new set's name, a passphrase, the element of a MIDI export and the text
// report. Each can be built without being shown, so tests drive and grab it through its controls' objectNames.
#pragma once

#include "app/formats/set_style.h"
#include "app/merge_screens/merge_dialogs.h"
#include "app/shell/text_params.h"

#include <QDialog>

#include <optional>
#include <string>
#include <string_view>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brovane::merge_screens {

// "Emri i SET-it": one field holding the proposal with ".SET" shown after it; "Ruaj" gives the text trimmed.
class SetNameDialog : public QDialog {
    Q_OBJECT
  public:
    // `extension` is shown after the name: the folder's ending, which the name gets without typing it.
    SetNameDialog(const std::string& proposal, const shell::Translator& translator, QWidget* parent = nullptr,
                  std::string_view extension = ".SET");
    std::optional<std::string> result() const { return m_result; }

  private:
    QLineEdit* m_name;
    std::optional<std::string> m_result;
};

// A masked passphrase, typed twice when `twice`: "OK" only while it is not empty and both fields agree. The text is
// taken out of the fields and they are cleared when the dialog closes.
class PassphraseDialog : public QDialog {
    Q_OBJECT
  public:
    PassphraseDialog(const std::string& title, bool twice, const shell::Translator& translator,
                     QWidget* parent = nullptr);
    ~PassphraseDialog() override;
    // Moves the accepted passphrase out; none when cancelled.
    std::optional<std::string> takeResult();

  private:
    void update();

    QLineEdit* m_first;
    QLineEdit* m_second = nullptr;
    QLabel* m_mismatch = nullptr;
    QPushButton* m_ok;
    std::optional<std::string> m_result;
};

// "Eksporto MIDI: {n}": the element and its chord variation; "Eksporto" only for an element that has one.
class ExportMidiDialog : public QDialog {
    Q_OBJECT
  public:
    ExportMidiDialog(const std::string& styleName, const formats::SetStyle& style, const shell::Translator& translator,
                     QWidget* parent = nullptr);
    const ExportMidiChoice& choice() const { return m_choice; }

  private:
    void fillVariations();

    const formats::SetStyle& m_style;
    const shell::Translator& m_translator;
    ExportMidiChoice m_choice;
    QComboBox* m_elements;
    QComboBox* m_variations;
    QLabel* m_empty;
    QPushButton* m_export;
};

// A title and a text in a scrolling area of 900 by 560 pixels, selectable, in "Consolas" at size 12; "Mbyll".
class TextReportDialog : public QDialog {
    Q_OBJECT
  public:
    // `legend`, when given, stands above the text and says how to read it.
    TextReportDialog(const std::string& title, const std::string& text, const shell::Translator& translator,
                     QWidget* parent = nullptr, const std::string& legend = {});
};

} // namespace brovane::merge_screens

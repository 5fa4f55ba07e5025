// The converter's dialogs as modal Qt dialogs: the two reports and the save dialog of a converted set.
#pragma once

#include "app/convert/converter_screen_state.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace brovane::convert {

// "Ruaj setin e konvertuar": the new set's name with the direction's extension after it, the destination folder and
// its picker, where the sets will go, "Anulo" and "Ruaj" (only once a folder is chosen and the name is usable).
class SaveConvertedSetDialog : public QDialog {
  public:
    SaveConvertedSetDialog(ConverterScreenState& state, const shell::Translator& translator, QWidget* parent = nullptr);

  private:
    void refresh();

    ConverterScreenState& m_state;
    const shell::Translator& m_translator;
    QLineEdit* m_name = nullptr;
    QLabel* m_folder = nullptr;
    QLabel* m_targets = nullptr;
    QPushButton* m_ok = nullptr;
};

class QtConverterDialogs : public ConverterDialogs {
  public:
    QtConverterDialogs(const shell::Translator& translator, QWidget* parent)
        : m_translator(translator), m_parent(parent)
    {
    }
    void showSetConversionReport(const std::string& title, const SetConversionReport& report) override;
    void showStyleConversionResult(const std::string& title, const StyleConversionReport& report,
                                   const std::string& message) override;
    bool saveConvertedSetDialog(ConverterScreenState& state) override;

  private:
    const shell::Translator& m_translator;
    QWidget* m_parent;
};

} // namespace brovane::convert

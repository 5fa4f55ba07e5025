// The small controls and dialogs of the style editor page: the number box of tempo and length, the two-pane style
// picker, and the measure dialog.
#pragma once

#include "app/shell/text_params.h"
#include "app/style_editor/style_editor_types.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QComboBox;
class QPushButton;

namespace brovane::style_editor {

// A whole number typed into a line: Enter or leaving the field hands a new value on; text that is not a number, and
// the value itself, hand nothing on. Without a callback the box only shows.
class NumberBox : public QWidget {
    Q_OBJECT
  public:
    NumberBox(int value, const QString& label, std::function<void(int)> onChanged, QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }

  private:
    void submit();

    int m_value;
    std::function<void(int)> m_onChanged;
    QLineEdit* m_field = nullptr;
};

// Folders on the left, their styles on the right, a search over every folder; closes with the chosen style.
class StylePickerDialog : public QDialog {
    Q_OBJECT
  public:
    StylePickerDialog(StylePickerModel model, const shell::Translator& translate, QWidget* parent = nullptr);
    const std::optional<StylePickerValue>& chosen() const { return m_chosen; }

  private:
    void renderFolders();
    void renderEntries();

    StylePickerModel m_model;
    const shell::Translator& m_translate;
    int m_folder = 0;
    std::optional<StylePickerValue> m_chosen;
    QLineEdit* m_search = nullptr;
    QListWidget* m_folders = nullptr;
    QListWidget* m_entries = nullptr;
    std::vector<const StylePickerEntry*> m_rows;
};

// "Measure": how many measures, where, and whether to insert or remove them.
class MeasureDialog : public QDialog {
    Q_OBJECT
  public:
    MeasureDialog(const MeasureRequest& request, const shell::Translator& translate, QWidget* parent = nullptr);
    const std::optional<MeasureChoice>& choice() const { return m_choice; }

  private:
    void renderCount();

    MeasureChoice m_current;
    std::optional<MeasureChoice> m_choice;
    QLabel* m_count = nullptr;
    QPushButton* m_minus = nullptr;
    QPushButton* m_plus = nullptr;
};

// "Ruaj stilin": the name, the bank and the slot, with the note of a taken slot; closes with the choice ("Ruaj") or
// nothing ("Anulo").
class SaveStyleDialogWidget : public QDialog {
    Q_OBJECT
  public:
    SaveStyleDialogWidget(SaveStyleDialog dialog, const shell::Translator& translate, QWidget* parent = nullptr);
    const std::optional<SaveStyleResult>& result() const { return m_result; }
    const SaveStyleDialogState& state() const { return m_state; }

  private:
    void render();

    SaveStyleDialogState m_state;
    const shell::Translator& m_translate;
    std::optional<SaveStyleResult> m_result;
    QLineEdit* m_name = nullptr;
    QComboBox* m_bank = nullptr;
    QComboBox* m_slot = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_save = nullptr;
    bool m_rendering = false;
};

// A list under a title: a click chooses an entry and closes; "Anulo" closes without a choice.
class OptionListDialog : public QDialog {
    Q_OBJECT
  public:
    OptionListDialog(const QString& title, const std::vector<std::string>& options, const shell::Translator& translate,
                     QWidget* parent = nullptr);
    const std::optional<int>& chosen() const { return m_chosen; }

  private:
    std::optional<int> m_chosen;
};

} // namespace brovane::style_editor

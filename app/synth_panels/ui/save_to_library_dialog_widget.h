#pragma once
// The save-to-library dialog as a window: the name field, the taken-name warning, the folder chips with "E re...",
// the location box and what is stored. Every edit rebuilds what follows the name, so the warning, the path and the
// save button always match the text.
#include "app/shell/page_context.h"
#include "app/synth_panels/save_to_library_dialog.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace brovane::synth_panels {

class SaveToLibraryDialogWidget final : public QDialog {
  public:
    SaveToLibraryDialogWidget(shell::PageContext& context, const SaveToLibraryDialog& dialog,
                              QWidget* parent = nullptr);

    SaveToLibraryDialogState& state() { return state_; }
    // What the dialog closed with; none when cancelled or dismissed.
    const std::optional<SaveToLibraryResult>& chosen() const { return m_chosen; }

  private:
    void rebuild();
    QString tr(const char* source, const shell::TextParams& params = {}) const;

    shell::PageContext& context_;
    SaveToLibraryDialogState state_;
    std::optional<SaveToLibraryResult> m_chosen;
    QLineEdit* m_name = nullptr;
    QVBoxLayout* m_body = nullptr;
    QPushButton* m_save = nullptr;
};

// Shows the dialog modally over `parent` and gives what it closed with: (trimmed name, folder or none), or none when
// it was cancelled. The tone generator's save and the performance save both go through it.
std::optional<SaveToLibraryResult> showToneNameDialog(shell::PageContext& context, const SaveToLibraryDialog& dialog,
                                                      QWidget* parent = nullptr);

} // namespace brovane::synth_panels

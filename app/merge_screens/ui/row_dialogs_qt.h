// The Merge page's row dialogs as real dialogs: the move dialog, the where-used list and a row's context menu.
#pragma once

#include "app/merge_screens/element_menu.h"
#include "app/merge_screens/entry_move_dialog.h"
#include "app/shell/text_params.h"

#include <QDialog>
#include <QPointer>

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

namespace brovane::merge_screens {

// "Zhvendos": the bank or folder, a new folder's name where new folders are offered, the first slot where slots are
// asked. A slot out of range keeps the dialog open with its error.
class MoveDialogWidget : public QDialog {
  public:
    MoveDialogWidget(MoveDialogRequest request, const shell::Translator& translate, QWidget* parent = nullptr);
    const std::optional<MoveDialogAnswer>& answer() const { return m_answer; }

  private:
    void submit();

    MoveDialogRequest m_request;
    const shell::Translator& m_translate;
    QComboBox* m_bank = nullptr;
    QLineEdit* m_newBank = nullptr;
    QLineEdit* m_slot = nullptr;
    QLabel* m_error = nullptr;
    std::optional<MoveDialogAnswer> m_answer;
};

class QtMoveDialog final : public MoveDialog {
  public:
    QtMoveDialog(const shell::Translator& translate, QWidget* parent) : m_translate(translate), m_parent(parent) {}
    std::optional<MoveDialogAnswer> askMoveTarget(const MoveDialogRequest& request) override;

  private:
    const shell::Translator& m_translate;
    QPointer<QWidget> m_parent;
};

// "Ku përdoret \"{n}\"": the lines, or "Nuk përdoret askund në këtë set." without any; closed with "Mbyll".
void showUsageDialog(QWidget* parent, const shell::Translator& translate, const std::string& title,
                     const std::vector<std::string>& lines);

// The menu at the pointer: the chosen entry's value, none when it closed without a choice.
std::optional<std::string> execElementMenu(QWidget* parent, const shell::Translator& translate,
                                           const std::vector<ElementMenuEntry>& entries, const QPoint& globalPosition);

} // namespace brovane::merge_screens

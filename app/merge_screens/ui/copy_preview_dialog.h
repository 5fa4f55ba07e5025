// "Parashikimi i kopjimit" laid out over its state (app/merge_screens/copy_preview.h): the counters, the sections
// with their rows, the choice of each overwrite, the simulation and the buttons "Anulo", "Simulo" and "Zbato ({n})".
#pragma once

#include "app/merge_screens/copy_preview.h"
#include "app/shell/page_context.h"

#include <QDialog>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace brovane::merge_screens {

class CopyPreviewDialog : public QDialog {
    Q_OBJECT
  public:
    CopyPreviewDialog(merge::MergeWorkspace& workspace, std::vector<merge::StyleCopyRequest> requests,
                      shell::PageContext& context, QWidget* parent = nullptr);

    CopyPreviewDialogState& state() { return m_state; }
    // The requests "Zbato" accepted; none until then.
    const std::optional<std::vector<merge::StyleCopyRequest>>& result() const { return m_result; }
    // Picks a value in an overwrite row, as its drop-down does.
    void choose(const std::string& sourceBank, int slot, OverwriteChoice choice);
    void simulate();

  private:
    void render();

    shell::PageContext& m_context;
    CopyPreviewDialogState m_state;
    std::optional<std::vector<merge::StyleCopyRequest>> m_result;
    std::map<std::string, bool> m_open; // sections the user opened or closed
    QWidget m_graveyard;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QPushButton* m_simulate = nullptr;
    QPushButton* m_apply = nullptr;
};

// Shows the dialog: the requests to carry out, or none when it was closed any other way than "Zbato".
std::optional<std::vector<merge::StyleCopyRequest>>
showCopyPlanDialog(QWidget* parent, shell::PageContext& context, merge::MergeWorkspace& workspace,
                   const std::vector<merge::StyleCopyRequest>& requests);

} // namespace brovane::merge_screens

// The page "Konvertuesi": the direction, opening a source set, the template, the folder table of a Pa5X source and
// the single-folder choice, laid out over the page state (app/convert/converter_screen_state.h). Every control
// carries its key as objectName.
#pragma once

#include "app/convert/converter_screen_state.h"
#include "app/convert/folder_table_card.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace brovane::shell {
class HomeScreen;
}

namespace brovane::convert {

class ConverterPage : public QWidget {
  public:
    ConverterPage(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                  QWidget* parent = nullptr, ConverterReaders readers = {});
    ~ConverterPage() override;

    ConverterScreenState& state() { return *m_state; }

  private:
    void render();
    void renderFolderTable();
    void renderSingleFolder();
    void renderSingleStyle();
    QString tr(const std::string& source, const shell::TextParams& params = {}) const;

    std::shared_ptr<merge::MergeWorkspace> m_workspace;
    shell::PageContext& m_context;
    std::shared_ptr<ConverterScreenState> m_state;
    shell::Subscription m_subscription;
    shell::Subscription m_languageSubscription;

    QPushButton* m_toPa5x = nullptr;
    QPushButton* m_toPa4x = nullptr;
    QPushButton* m_pa1000 = nullptr;
    QProgressBar* m_pa1000Progress = nullptr;
    QLabel* m_pa1000Message = nullptr;
    QLabel* m_heading = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_folderRun = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_folderTable = nullptr;
    QVBoxLayout* m_folderTableLayout = nullptr;
    QCheckBox* m_keepNames = nullptr;
    QLabel* m_keepNamesNote = nullptr;
    QWidget* m_singleFolderCard = nullptr;
    QComboBox* m_folderList = nullptr;
    QPushButton* m_folderClear = nullptr;
    QLabel* m_templateLine = nullptr;
    QLabel* m_singleTitles[2] = {};
    QLabel* m_singleChoices[2] = {};
    QPushButton* m_singlePick[2] = {};
    QPushButton* m_singleRun = nullptr;
    QPushButton* m_template = nullptr;
    bool m_rendering = false;
    // The folder table as last drawn, with busy: its widgets are rebuilt only when these change.
    std::optional<std::pair<FolderTableCard, bool>> m_drawnTable;
};

// Registers the page with the home screen under the key "converter".
void registerConverterPage(shell::HomeScreen& home, const std::shared_ptr<merge::MergeWorkspace>& workspace);

} // namespace brovane::convert

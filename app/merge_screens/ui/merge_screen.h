// The Merge page (Merge Pa4X or Merge Pa5X) laid out over its state (app/merge_screens/merge_screen_state.h): the
// title bar, the busy bar, the contents rail, both sides with their buttons, search, banks, slot grid and pager, the
// status line and the memory gauges. Every control carries its key as objectName.
#pragma once

#include "app/merge_screens/merge_dialogs.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/row_actions.h"
#include "app/merge_screens/ui/element_cell.h"
#include "app/shell/ui/home_screen.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;
class QHBoxLayout;

namespace brovane::merge_screens {

class MergeScreen : public QWidget {
    Q_OBJECT
  public:
    // `hooks` are the screens of other parts of the program that the row actions open; the page adds its own.
    MergeScreen(MergePageKind page, std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                QWidget* parent = nullptr, const RowActionHooks& hooks = {});
    ~MergeScreen() override;

    MergeScreenState& state() { return *m_state; }
    // The dialogs the page's actions ask through: real ones unless a test hands its own.
    void setMergeDialogs(MergeDialogs& dialogs) { m_dialogs = &dialogs; }
    // "Pamja e detajuar" (openDetailedWindow): the Merge SET window over this page, until its back control closes it.
    void openDetailedMerge();
    // The row's menu at the pointer; the chosen entry runs on the row.
    void showElementMenu(bool leftSide, const ElementListItem& row, const QPoint& globalPosition);
    QWidget* detailedMerge() const { return m_detailed; }
    // What each control key of the page does; `leftSide` is the side whose button was pressed. A key without an
    // entry does nothing.
    using ControlActions = std::map<std::string, std::function<void(bool leftSide)>, std::less<>>;
    const ControlActions& controlActions() const { return m_controlActions; }
    // Windows lower than this show each side's set name in its header and the search beside the buttons.
    static constexpr int kCompactHeight = 620;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fitStatus();
    struct Side {
        QWidget* holder = nullptr; // rebuilt on every render
        QLineEdit* search = nullptr;
        bool typedSinceFocus = false;
    };
    void render();
    void renderTitleBar();
    void renderRail();
    void renderSide(bool leftSide);
    QWidget* buildMemory(bool leftSide, const MemorySummary& memory);
    QWidget* buildGrid(bool leftSide, const PaneView& view, int height);
    QWidget* buildPager(bool leftSide, const PaneView& view, int width, int height);
    ControlActions makeControlActions();
    void runControl(bool leftSide, const std::string& key);
    void showStylePlayer(const StyleAudition& audition);
    // The quick play panel under the panes while the page has a style for it; a new style replaces the panel.
    void renderQuickPlay();
    bool compact() const;

    // Widgets of an earlier render wait here, out of the page's tree, until the event loop deletes them: one of them
    // may be the sender of the click being handled.
    QWidget m_graveyard;
    std::shared_ptr<merge::MergeWorkspace> m_workspace;
    shell::PageContext& m_context;
    std::shared_ptr<MergeScreenState> m_state;
    // What the cells, bank tiles and organ views of both panes work on.
    PaneCells m_cells;
    std::unique_ptr<MergeDialogs> m_ownDialogs;
    ControlActions m_controlActions;
    MergeDialogs* m_dialogs = nullptr;
    QWidget* m_titleBar = nullptr;
    QProgressBar* m_busyBar = nullptr;
    QWidget* m_rail = nullptr;
    QLabel* m_status = nullptr;
    QString m_statusText; // whole; the label shows as much as its four lines hold
    QLabel* m_accountingLine = nullptr;
    Side m_sides[2];
    QHBoxLayout* m_sideRow = nullptr;
    QPointer<QWidget> m_detailed;
    decltype(RowActionHooks::styleEditor) m_openStyleEditor;
    decltype(RowActionHooks::earCompareDevices) m_earCompareDevices;
    QPointer<QWidget> m_quickPlayPanel;
    std::shared_ptr<const players::QuickPlayStyle> m_quickPlayShown;
    shell::Subscription m_quickPlaySounding;
    bool m_rendering = false;
    // The settings saves seen by the last render: the memory gauge follows the keyboard model of the settings page.
    std::uint64_t m_settingsSeen = 0;
    shell::Subscription m_stateChanges;
    shell::Subscription m_languageChanges;
};

// Registers the pages "mergePa4x" and "mergePa5x" over the app's one workspace, with the screens their row actions
// open as far as the program has them.
void registerMergePages(shell::HomeScreen& home, const std::shared_ptr<merge::MergeWorkspace>& workspace,
                        const RowActionHooks& hooks = {});

} // namespace brovane::merge_screens

// The Merge SET window laid out over its state (app/merge_screens/merge_set_window_state.h): the title bar with undo,
// redo, checks, report, player, MIDI export and save; SET A's pane, the column of steps and buttons, SET B's pane;
// and the history panel. It covers the Merge Pa4X page that opened it until its back control closes it. Every control
// carries its key as objectName; the keyboard shortcuts are bound with exactly their modifiers.
#pragma once

#include "app/merge_screens/merge_dialogs.h"
#include "app/merge_screens/merge_set_window_state.h"
#include "app/players/ear_compare_state.h"
#include "app/players/element_player_state.h"
#include "app/players/style_player_state.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QHBoxLayout;

namespace brovane::merge_screens {

class LogPanel;

// What the window asks beyond its own dialogs: the merge dialogs (the copy preview, the set name, the MIDI export's
// element, the report) and how the style player leases its MIDI output. Left empty: the program's real dialogs and its
// shared MIDI output.
struct MergeSetWindowServices {
    std::shared_ptr<MergeDialogs> dialogs;
    players::ElementPlayerState::PortOpener openPlayerPort;
    // The MIDI outputs the virtual arranger may open; empty: the program's.
    std::function<std::vector<std::string>()> listPlayerOutputs;
    // Opens an output of that list for the Style Player; empty: the program's.
    std::function<std::unique_ptr<devices::MidiOutPort>(std::size_t)> openPlayerOutput;
    // Changes the Style Player's devices before it opens (inputs, file writing); empty: the program's.
    std::function<void(players::StylePlayerDevices&)> playerDevices;
    // Changes the ear comparison's devices before it opens (the shared output, inputs); empty: the program's.
    std::function<void(players::EarCompareDevices&)> earCompareDevices;
    // The style editor of "Redakto" (RowActionHooks::styleEditor); empty: it opens nothing.
    std::function<void(merge::MergeWorkspace&, const StyleEditorTarget&, std::function<void(const formats::KorfItem&)>)>
        openStyleEditor;
};

class MergeSetWindow : public QWidget {
    Q_OBJECT
  public:
    // Covers `parent` (the Merge Pa4X page) and follows its size.
    MergeSetWindow(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context, QWidget* parent,
                   MergeSetWindowServices services = {});
    ~MergeSetWindow() override;

    MergeSetWindowState& state() { return *m_state; }
    // The back control: the window goes, and whatever of it still waits (a dialog, a worker) finds it gone.
    void closeWindow();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildTitleBar(QHBoxLayout* row);
    QWidget* buildMiddle();
    void render();
    void renderPanes();
    void showRowMenu(bool fromSource, int slot, const QPoint& at);
    QPushButton* actionButton(std::string_view key, const std::function<void()>& action);

    // Widgets of an earlier render wait here, out of the window's tree, until the event loop deletes them: one of
    // them may be the sender of the event being handled.
    QWidget m_graveyard;
    std::shared_ptr<merge::MergeWorkspace> m_workspace;
    shell::PageContext& m_context;
    std::shared_ptr<MergeSetWindowState> m_state;
    std::vector<std::pair<std::string, QAbstractButton*>> m_controls;
    QToolButton* m_undo = nullptr;
    QToolButton* m_redo = nullptr;
    QWidget* m_busyStrip = nullptr;
    QLabel* m_busyText = nullptr;
    QWidget* m_paneHolder[2] = {nullptr, nullptr};
    QWidget* m_panel[2] = {nullptr, nullptr};
    QLineEdit* m_search[2] = {nullptr, nullptr};
    std::vector<QWidget*> m_headerControls[2];
    QLabel* m_steps = nullptr;
    QLabel* m_copyTarget = nullptr;
    QCheckBox* m_noDuplicates = nullptr;
    QLabel* m_hint = nullptr;
    LogPanel* m_log = nullptr;
    bool m_rendering = false;
    shell::Subscription m_stateChanges;
    shell::Subscription m_languageChanges;
};

} // namespace brovane::merge_screens

// The "Pa5X" page: a Pa5X KST folder browsed by styles (elements, tracks, play and MIDI export), Keyboard Sets, Pads
// and USER Sounds, over KstBrowserState.
#pragma once

#include "app/shell/page_context.h"
#include "app/viewers/kst_browser.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;

namespace brovane::shell {
class HomeScreen;
}

namespace brovane::viewers {

class KstBrowserPage : public QWidget {
  public:
    KstBrowserPage(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                   KstBrowserState::Hooks hooks, QWidget* parent = nullptr);
    ~KstBrowserPage() override;

    KstBrowserState& state() { return *m_state; }

  private:
    void rebuild();
    void rebuildStylePane();
    void rebuildSounds();

    std::shared_ptr<merge::MergeWorkspace> m_workspace;
    shell::PageContext& m_context;
    std::unique_ptr<KstBrowserState> m_state;
    shell::Subscription m_changes;
    shell::Subscription m_workspaceEvents;
    QLabel* m_title = nullptr;
    QPushButton* m_open = nullptr;
    QStackedWidget* m_stack = nullptr;
    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_search = nullptr;
    QListWidget* m_styles = nullptr;
    QVBoxLayout* m_pane = nullptr;
    QListWidget* m_keyboardSets = nullptr;
    QListWidget* m_pads = nullptr;
    QVBoxLayout* m_sounds = nullptr;
    QLabel* m_status = nullptr;
};

// The home screen's "Pa5X" page, shown whenever a KST folder is handed to it; empty hooks: the program's shared
// MIDI output plays its elements.
void registerKstBrowserPage(shell::HomeScreen& home, const std::shared_ptr<merge::MergeWorkspace>& workspace,
                            KstBrowserState::Hooks hooks = {});

} // namespace brovane::viewers

// The "Biblioteka" page over SetLibraryPageState: the library folders as chips, the sets found with their counts,
// a style search across the Pa4X sets, and the buttons that open a set.
#pragma once

#include "app/shell/page_context.h"
#include "app/viewers/set_library.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace brovane::shell {
class FlowLayout;
class HomeScreen;
} // namespace brovane::shell

namespace brovane::viewers {

class SetLibraryPage : public QWidget {
  public:
    // `opened` shows the Merge Pa4X page once a set became SET A or SET B.
    SetLibraryPage(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                   std::function<void()> opened, QWidget* parent = nullptr);

    SetLibraryPageState& state() { return *m_state; }

  private:
    void rebuild();
    // Takes the style the home screen's search asks to show: its name becomes the query, its hit is marked.
    void takeFocus();
    QWidget* setRow(const LibrarySet& set, int index);
    QWidget* hitRow(const LibrarySet& set, const LibraryStyle& style, int index);

    std::shared_ptr<merge::MergeWorkspace> m_workspace;
    shell::PageContext& m_context;
    std::function<void()> m_opened;
    std::unique_ptr<SetLibraryPageState> m_state;
    shell::Subscription m_changes;
    QToolButton* m_refresh = nullptr;
    QWidget* m_chips = nullptr;
    shell::FlowLayout* m_chipFlow = nullptr;
    QLineEdit* m_search = nullptr;
    QProgressBar* m_busy = nullptr;
    QLabel* m_status = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QScrollArea* m_list = nullptr;
    std::optional<merge::MergeWorkspace::PendingLibraryStyle> m_focus;
    QWidget* m_focusedRow = nullptr; // the marked hit of the last rebuild
    shell::Subscription m_workspaceEvents;
};

void registerSetLibraryPage(shell::HomeScreen& home, const std::shared_ptr<merge::MergeWorkspace>& workspace);

} // namespace brovane::viewers

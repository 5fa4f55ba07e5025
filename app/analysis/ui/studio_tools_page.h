// The "Vex Studio" page: the tools that read whole set folders, each in a tab of its own (the sales catalogue, the
// owner trace and the memory optimizer).
#pragma once

#include "app/analysis/studio_tools_state.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace brovane::shell {
class HomeScreen;
} // namespace brovane::shell

namespace brovane::analysis {

class StudioToolsPage : public QWidget {
  public:
    explicit StudioToolsPage(shell::PageContext& context, QWidget* parent = nullptr);
    StudioToolsState& state() { return m_state; }

  private:
    void rebuild();
    void buildCatalogueTab();
    void buildOwnerTraceTab();
    void buildMemoryTab();
    QString t(std::string_view text, const shell::TextParams& params = {}) const;

    shell::PageContext& m_context;
    StudioToolsState m_state;
    QToolButton* m_tabs[3] = {};
    QVBoxLayout* m_body = nullptr;
    shell::Subscription m_stateEvents;
    shell::Subscription m_languageEvents;
};

// "vexStudio".
void registerStudioToolsPage(shell::HomeScreen& home);

} // namespace brovane::analysis

// The "Vex Studio" page: the tools that read whole set folders, each in a tab of its own (the sales catalogue, the
// owner trace and the memory optimizer).
#pragma once

#include "app/analysis/studio_tools_state.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"

#include <QString>
#include <QWidget>

#include <memory>

class QToolButton;
class QVBoxLayout;

namespace brovane::shell {
class HomeScreen;
} // namespace brovane::shell

namespace brovane::analysis {

// The catalogue job as a child process: `program` started with "--catalogue-job", killed and reaped when stopped.
std::unique_ptr<CatalogueWorker> catalogueProcessWorker(const QString& program);

class StudioToolsPage : public QWidget {
  public:
    // `jobProgram`: the program that runs the catalogue job, this one when empty.
    explicit StudioToolsPage(shell::PageContext& context, QString jobProgram = {}, QWidget* parent = nullptr);
    StudioToolsState& state() { return m_state; }

  protected:
    // Leaving the page stops a running catalogue job; a window that is only minimised keeps it.
    void hideEvent(QHideEvent* event) override;

  private:
    void rebuild();
    void buildCatalogueTab();
    void buildOwnerTraceTab();
    void buildMemoryTab();
    QString t(std::string_view text, const shell::TextParams& params = {}) const;
    QWidget* catalogueRow(int row);

    shell::PageContext& m_context;
    StudioToolsState m_state;
    QToolButton* m_tabs[3] = {};
    QVBoxLayout* m_body = nullptr;
    shell::Subscription m_stateEvents;
    shell::Subscription m_languageEvents;
};

// "vexStudio".
void registerStudioToolsPage(shell::HomeScreen& home, QString jobProgram = {});

} // namespace brovane::analysis

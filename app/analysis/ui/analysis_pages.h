// The home screen's analysis pages: "Kontrolli" (the Health Check of SET A or SET B with the clean-up of SET A),
// "Krahaso" (the A/B comparison of the two sets' styles) and "Stilet" (the style catalogue).
#pragma once

#include "app/analysis/health_check.h"
#include "app/analysis/set_comparison.h"
#include "app/analysis/style_catalogue.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace brovane::shell {
class HomeScreen;
class LazyRowList;
} // namespace brovane::shell

namespace brovane::analysis {

// Opens the ear comparison of the two sets with a style to select first (none: no choice). Without one, the pages
// show no listen buttons.
using EarComparisonHook = std::function<void(shell::PageContext&, const std::optional<std::string>& firstStyle)>;

// Called with a page's dialog once it is laid out, before it shows: tests look at it and answer it.
using DialogHook = std::function<void(QDialog&)>;

class HealthCheckPage : public QWidget {
  public:
    HealthCheckPage(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                    QWidget* parent = nullptr);
    HealthCheckPageState& state() { return m_state; }
    void setCleanUpDialogHook(DialogHook hook) { m_cleanUpShown = std::move(hook); }

  private:
    void rebuild();
    bool askCleanUp(CleanUpChoice& choice);

    std::shared_ptr<merge::MergeWorkspace> m_workspace;
    shell::PageContext& m_context;
    HealthCheckPageState m_state;
    DialogHook m_cleanUpShown;
    QLabel* m_title = nullptr;
    QPushButton* m_sideA = nullptr;
    QPushButton* m_sideB = nullptr;
    QPushButton* m_run = nullptr;
    QPushButton* m_clean = nullptr;
    QProgressBar* m_busy = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    shell::Subscription m_stateEvents;
    shell::Subscription m_workspaceEvents;
    shell::Subscription m_languageEvents;
};

class SetComparePage : public QWidget {
  public:
    SetComparePage(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                   EarComparisonHook earComparison, QWidget* parent = nullptr);
    SetComparePageState& state() { return m_state; }

  private:
    void rebuild();
    QPushButton* listenButton(const QString& name, const std::optional<std::string>& firstStyle);

    std::shared_ptr<merge::MergeWorkspace> m_workspace;
    shell::PageContext& m_context;
    EarComparisonHook m_earComparison;
    SetComparePageState m_state;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    shell::Subscription m_workspaceEvents;
    shell::Subscription m_languageEvents;
};

class StyleCataloguePage : public QWidget {
  public:
    StyleCataloguePage(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                       QWidget* parent = nullptr);
    StyleCataloguePageState& state() { return m_state; }
    // The tag and rename dialogs.
    void setTextDialogHook(DialogHook hook) { m_textShown = std::move(hook); }

  private:
    void rebuild();
    void rebuildList();
    QWidget* entryRow(const StyleCatalogueEntry& entry);
    std::optional<std::string> askText(const std::string& title, const std::string& hint, const std::string& initial,
                                       const std::string& okKey, const std::string& okText, int maxLength);

    std::shared_ptr<merge::MergeWorkspace> m_workspace;
    shell::PageContext& m_context;
    StyleCataloguePageState m_state;
    DialogHook m_textShown;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_bar = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_count = nullptr;
    shell::LazyRowList* m_list = nullptr;
    QWidget* m_tagBox = nullptr;
    QLabel* m_tempoText = nullptr;
    QPushButton* m_csv = nullptr;
    QPushButton* m_html = nullptr;
    QPushButton* m_sideA = nullptr;
    QPushButton* m_sideB = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_foot = nullptr;
    shell::Subscription m_workspaceEvents;
    shell::Subscription m_languageEvents;
};

// "healthCheck", "compare", "styles" and "vexStudio".
void registerAnalysisPages(shell::HomeScreen& home, const std::shared_ptr<merge::MergeWorkspace>& workspace,
                           EarComparisonHook earComparison = {});

} // namespace brovane::analysis

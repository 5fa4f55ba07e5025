// The Merge screens' dialogs as real Qt dialogs over a parent widget, in the page context's language.
#pragma once

#include "app/merge_screens/merge_dialogs.h"
#include "app/shell/page_context.h"

class QWidget;

namespace brovane::merge_screens {

class QtMergeDialogs final : public MergeDialogs {
  public:
    QtMergeDialogs(shell::PageContext& context, QWidget* parent) : m_context(context), m_parent(parent) {}

    std::optional<std::vector<merge::StyleCopyRequest>>
    showCopyPlanDialog(merge::MergeWorkspace& workspace, const std::vector<merge::StyleCopyRequest>& requests) override;
    std::optional<std::string> showSetNameDialog(const std::string& proposal) override;
    std::optional<std::string> showKstNameDialog(const std::string& proposal) override;
    std::optional<ExportMidiChoice> showExportMidiDialog(const std::string& styleName,
                                                         const formats::SetStyle& style) override;
    void showTextReportDialog(const std::string& title, const std::string& text) override;
    std::optional<std::string> askPassphrase(const std::string& title, bool twice) override;

  private:
    shell::PageContext& m_context;
    QWidget* m_parent;
};

} // namespace brovane::merge_screens

#include "app/merge_screens/ui/qt_merge_dialogs.h"

#include "app/merge_screens/ui/copy_preview_dialog.h"
#include "app/merge_screens/ui/merge_dialog_widgets.h"

namespace brovane::merge_screens {

std::optional<std::vector<merge::StyleCopyRequest>>
QtMergeDialogs::showCopyPlanDialog(merge::MergeWorkspace& workspace,
                                   const std::vector<merge::StyleCopyRequest>& requests)
{
    return merge_screens::showCopyPlanDialog(m_parent, m_context, workspace, requests);
}

std::optional<std::string> QtMergeDialogs::showSetNameDialog(const std::string& proposal)
{
    SetNameDialog dialog(proposal, m_context.translator, m_parent);
    dialog.exec();
    return dialog.result();
}

std::optional<std::string> QtMergeDialogs::showKstNameDialog(const std::string& proposal)
{
    SetNameDialog dialog(proposal, m_context.translator, m_parent, ".KST");
    dialog.exec();
    return dialog.result();
}

std::optional<ExportMidiChoice> QtMergeDialogs::showExportMidiDialog(const std::string& styleName,
                                                                     const formats::SetStyle& style)
{
    ExportMidiDialog dialog(styleName, style, m_context.translator, m_parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.choice();
}

void QtMergeDialogs::showTextReportDialog(const std::string& title, const std::string& text)
{
    TextReportDialog dialog(title, text, m_context.translator, m_parent);
    dialog.exec();
}

std::optional<std::string> QtMergeDialogs::askPassphrase(const std::string& title, bool twice)
{
    PassphraseDialog dialog(title, twice, m_context.translator, m_parent);
    dialog.exec();
    return dialog.takeResult();
}

} // namespace brovane::merge_screens

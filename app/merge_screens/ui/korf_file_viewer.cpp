#include "app/merge_screens/ui/korf_file_viewer.h"

#include "app/analysis/korf_file_view.h"
#include "app/merge_screens/ui/merge_dialog_widgets.h"
#include "app/shell/failure_text.h"
#include "app/shell/text_helpers.h"
#include "app/shell/ui/home_screen.h"

#include <QApplication>
#include <QPointer>

#include <filesystem>
#include <memory>
#include <string_view>

namespace brovane::merge_screens {

namespace {

constexpr std::string_view oc31FaultNote = "OC31 GABIM: ";

void tellViewerProblem(shell::PageContext& context, shell::MessageKind kind, const std::string& text,
                       shell::TextParams params)
{
    context.interaction.tell({"korfViewerProblem", kind, korfViewerTitle, text, std::move(params)});
}

void showTree(shell::PageContext& context, QWidget* window, const std::filesystem::path& file,
              const analysis::KorfFileTree& tree)
{
    using Kind = analysis::KorfFileTree::Kind;
    const std::string name = file.filename().string();
    if (tree.kind == Kind::tooLarge) {
        tellViewerProblem(context, shell::MessageKind::warning, analysis::korfFileTooLargeText,
                          {{"s", shell::formatMemorySize(tree.fileBytes)},
                           {"l", shell::formatMemorySize(analysis::korfViewerByteLimit)}});
        return;
    }
    if (tree.kind == Kind::notRegular) {
        tellViewerProblem(context, shell::MessageKind::warning, analysis::korfFileNotRegularText, {{"f", name}});
        return;
    }
    std::string text;
    for (analysis::KorfChunkLine line : tree.lines) {
        // A body that fails to decode is a fault the user reads in their language.
        if (line.note.starts_with(oc31FaultNote))
            line.note =
                context.translate("OC31 GABIM: {e}", {{"e", context.translate(line.fault.text, line.fault.params)}});
        text += analysis::korfChunkLineText(line) + "\n";
    }
    if (tree.lines.empty() && tree.announcedBytes)
        text = context.translate(analysis::korfFileCutShortText,
                                 {{"n", std::to_string(tree.fileBytes)}, {"m", std::to_string(*tree.announcedBytes)}});
    else if (tree.lines.empty())
        text = context.translate(analysis::noKorfStructureText);
    else if (tree.cut())
        text += context.translate(analysis::korfListCutText, {{"n", std::to_string(tree.lines.size())}});
    QWidget* over = QApplication::activeModalWidget();
    TextReportDialog dialog(context.translate(korfViewerReportTitle, {{"f", name}}), text, context.translator,
                            over ? over : window,
                            tree.lines.empty() ? std::string() : context.translate(analysis::korfColumnsLegendText));
    dialog.exec();
}

} // namespace

void addKorfFileViewer(shell::HomeScreen& home, QWidget* window)
{
    shell::PageContext& context = home.state().context();
    // One file at a time: a second press while a large file is read does nothing.
    auto reading = std::make_shared<bool>(false);
    QPointer<QWidget> owner(window);
    home.addBarAction(korfViewerKey, korfViewerTitle, [&context, owner, reading] {
        if (*reading)
            return;
        const auto picked = context.fileDialogs.pickFile(korfViewerPickTitle);
        if (!picked)
            return;
        const std::filesystem::path file(*picked);
        *reading = true;
        shell::runTask<analysis::KorfFileTree>(
            context.tasks, [file](const shell::ProgressReport&) { return analysis::readKorfFileTree(file); }, {},
            [&context, owner, reading, file](shell::TaskResult<analysis::KorfFileTree> result) {
                *reading = false;
                if (!owner)
                    return;
                try {
                    const analysis::KorfFileTree tree = result.get();
                    showTree(context, owner, file, tree);
                }
                catch (const std::exception& error) {
                    const shell::FailureText failure = shell::describeFailure(error, file.string());
                    tellViewerProblem(context, shell::MessageKind::error, "Gabim: {e}",
                                      {{"e", context.translate(failure.source, failure.params)}});
                }
            });
    });
}

} // namespace brovane::merge_screens

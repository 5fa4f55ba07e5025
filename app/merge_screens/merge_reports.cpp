/*
 * Reports on the workspace's sets, exports one style element as MIDI and checks the structure of
 * both sets. The export and the check follow one pattern: what the worker needs is gathered on the
 * calling side, the slow part runs as a task inside the page's busy runner, and the completion
 * callback writes the outcome to the workspace log. The callbacks hold the workspace and the page
 * context by reference, so both must outlive the running task. Failures end up as log lines and
 * are not passed on to the runner.
 */
#include "app/merge_screens/merge_reports.h"

#include "app/analysis/set_structure_check.h"
#include "app/formats/midi_file.h"
#include "app/formats/set_style.h"
#include "app/formats/unread_files.h"
#include "app/merge/merge_report.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/task_runner.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <memory>

namespace brovane::merge_screens {

namespace fs = std::filesystem;

// The report is about SET A alone and joins two sources, the journal's operations and the
// document's contents, so it needs both and shows nothing when either is absent.
void showSetReport(MergeDialogs& dialogs, merge::MergeWorkspace& workspace, const shell::PageContext& context)
{
    const auto& document = workspace.setA().document;
    const merge::UndoJournal* journal = workspace.undoJournal();
    if (!document || !journal)
        return;
    dialogs.showTextReportDialog(context.translate("Raporti"),
                                 journal->operationReport() + "\n\n" +
                                     merge::setReportText(*document, workspace.styleMarks()));
}

// For example "Café 8/4" with element 0 and variation 1 gives "Caf_ 8_4_E1_CV2.mid": the two bytes
// of "é" become one "_", the slash another, and both indexes are shown counted from 1.
std::string midiExportFileName(const std::string& styleName, int element, int variation)
{
    std::string name;
    for (std::size_t i = 0; i < styleName.size(); ++i) {
        // Read as unsigned, because where char is signed the bytes from 0x80 up are negative and
        // the 0xC0 test below would never hold.
        const auto c = static_cast<unsigned char>(styleName[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == ' ';
        if (plain) {
            name += static_cast<char>(c);
            continue;
        }
        name += '_';
        // One "_" per character: the bytes that continue a UTF-8 character go with it.
        if (c >= 0xC0)
            while (i + 1 < styleName.size() && (static_cast<unsigned char>(styleName[i + 1]) & 0xC0) == 0x80)
                ++i;
    }
    return name + "_E" + std::to_string(element + 1) + "_CV" + std::to_string(variation + 1) + ".mid";
}

namespace {

struct MidiWritten {
    std::size_t bytes = 0;
};

} // namespace

// Asks everything first (element and variation, then the file name) and starts the task only when
// both answers are there. Closing either dialog ends the export without a log line.
void exportStyleMidi(const formats::KorfItem* style, shell::PageContext& context, MergeDialogs& dialogs,
                     merge::MergeWorkspace& workspace, const BusyRunner& runner)
{
    if (!style)
        return;
    const std::string name = merge::styleName(*style);
    // The fingerprint carries the parsed style, or no style and the error text when parsing
    // failed, so this one test covers an unreadable style before a dialog opens.
    const auto print = workspace.styleMarks().fingerprint(*style);
    if (!print->style) {
        workspace.log(context.translate("\"{n}\" nuk lexohet: {e}", {{"n", name}, {"e", print->error}}));
        return;
    }
    const std::optional<ExportMidiChoice> choice = dialogs.showExportMidiDialog(name, *print->style);
    if (!choice)
        return;
    formats::ElementMidi midi;
    try {
        midi = print->style->elementMidiFile(choice->element, choice->variation);
    }
    catch (const std::exception& e) {
        workspace.log(context.translate("Gabim: {e}", {{"e", shell::translatedUserError(context.translator, e)}}));
        return;
    }
    const std::optional<std::string> picked =
        context.fileDialogs.saveFile("Ruaj MIDI", midiExportFileName(name, choice->element, choice->variation));
    if (!picked)
        return;
    const fs::path file(*picked);
    // The MIDI data is encoded before the task starts and held by a shared pointer, so copies of
    // the callbacks share one buffer. The track count and leftOut are copied out as well, since
    // `midi` is a local that is gone when the task runs.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(formats::writeMidiFile(midi.file));
    const std::size_t tracks = midi.file.tracks.size();
    const int leftOut = midi.leftOut;
    shell::TaskRunner& tasks = context.tasks;
    runner([&workspace, &tasks, &context, file, bytes, tracks, leftOut](std::function<void(std::exception_ptr)> done) {
        shell::runTask<MidiWritten>(
            tasks,
            [file, bytes, tracks](const shell::ProgressReport&) {
                // A temporary sibling renamed into place: a failed write never leaves half a file under the name.
                formats::writeFileBytes(file, *bytes);
                const formats::SharedBytes reread = formats::readFileBytes(file);
                // Reading the file back proves that what reached the disk still parses; a track
                // count other than the one written is thrown and logged as a failed export.
                if (formats::readMidiFile(reread.view()).tracks.size() != tracks)
                    throw std::runtime_error("rileximi s'përputhet");
                return MidiWritten{reread.size()};
            },
            {},
            [&workspace, &context, file, leftOut, done](shell::TaskResult<MidiWritten> result) {
                try {
                    std::string line =
                        context.translate("MIDI u eksportua dhe u rilexua: {p} ({n} B)",
                                          {{"p", file.string()}, {"n", std::to_string(result.get().bytes)}});
                    if (leftOut > 0)
                        line += context.translate(", {k} evente me kuptim të paverifikuar u lanë jashtë",
                                                  {{"k", std::to_string(leftOut)}});
                    workspace.log(line);
                }
                catch (const std::exception& e) {
                    workspace.log(context.translate(
                        "Gabim: MIDI nuk u ruajt në {p}: {e}",
                        {{"p", file.string()}, {"e", shell::translatedUserError(context.translator, e)}}));
                }
                // Called after success and failure alike, with no error, because the failure was
                // logged just above; this call tells the runner that the work has ended.
                done(nullptr);
            });
    });
}

namespace {

// Carries the name and style count beside the issues, so the log lines can be written without
// going back to the documents.
struct CheckedSet {
    std::string name;
    int styles = 0;
    std::vector<analysis::RawIntegrityIssue> issues;
};

} // namespace

void checkIntegrityOfBoth(shell::PageContext& context, merge::MergeWorkspace& workspace, const BusyRunner& runner)
{
    // Copies for the worker: the user may go on editing while it reads the sets' files.
    auto documents = std::make_shared<std::vector<std::pair<formats::SetDocument, merge::ResourceIndexPtr>>>();
    // SET A goes in before SET B and an empty slot is skipped, so with one set open one is
    // checked, and with none no task is started.
    for (const merge::SetSlot* slot : {&workspace.setA(), &workspace.setB()})
        if (slot->document)
            documents->emplace_back(slot->document->workingCopy(), slot->index);
    if (documents->empty())
        return;
    shell::TaskRunner& tasks = context.tasks;
    runner([&workspace, &tasks, &context, documents](std::function<void(std::exception_ptr)> done) {
        shell::runTask<std::vector<CheckedSet>>(
            tasks,
            [documents](const shell::ProgressReport&) {
                // One task checks both sets, so an exception while checking either one discards
                // the other's result too and leaves a single error line.
                std::vector<CheckedSet> checked;
                for (const auto& [document, index] : *documents)
                    checked.push_back(
                        {document.name, document.styleCount(), analysis::checkSetStructure(document, index)});
                return checked;
            },
            {},
            [&workspace, &context, done](shell::TaskResult<std::vector<CheckedSet>> result) {
                try {
                    for (const CheckedSet& set : result.get()) {
                        if (set.issues.empty()) {
                            workspace.log(context.translate(
                                "Kontrolli i integritetit {n}: OK ({s} stile, OC31 dhe struktura në rregull)",
                                {{"n", set.name}, {"s", std::to_string(set.styles)}}));
                            continue;
                        }
                        workspace.log(context.translate("Kontrolli i integritetit {n}: {k} probleme",
                                                        {{"n", set.name}, {"k", std::to_string(set.issues.size())}}));
                        for (const analysis::RawIntegrityIssue& issue : set.issues)
                            workspace.log("  " + issue.textForm());
                    }
                }
                catch (const std::exception& e) {
                    workspace.log(
                        context.translate("Gabim: {e}", {{"e", shell::translatedUserError(context.translator, e)}}));
                }
                done(nullptr);
            });
    });
}

} // namespace brovane::merge_screens

// The app library's entry points (see app_api.h).
#include "app/app_api.h"

#include "app/formats/set_document.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_folder.h"
#include "app/formats/set_style.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/style_copy_plan.h"
#include "app/merge/style_sound_remap.h"
#include "app/merge_screens/copy_self_test.h"
#include "app/merge/merge_workspace.h"
#include "app/shell/app_modes.h"
#include "app/shell/app_settings.h"
#include "app/shell/data_folder.h"
#include "app/shell/self_test.h"
#include "app/shell/translate.h"
#include "app/shell/ui/home_screen.h"

#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace brovane;

void require(bool condition, const std::string& detail)
{
    if (!condition)
        throw std::runtime_error(detail);
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += (text.empty() ? "" : "; ") + line;
    return text;
}

// Open, save as a new set, read again and compare: the round trip every merge ends with.
void checkSetRoundTrip(const std::string& label, const std::filesystem::path& set,
                       const std::filesystem::path& workFolder, shell::SelfTestRun& run)
{
    if (formats::detectSetFolderKind(set) != formats::SetFolderKind::pa4xSet) {
        run.check("open " + label, [&] { require(false, set.filename().string() + " is not a Pa4X set folder"); });
        return;
    }
    std::optional<formats::SetDocument> document;
    run.check("open " + label, [&] { document = formats::readSetDocument(set); });
    if (!document)
        return;
    const auto saved = workFolder / (label == "SET A" ? "A_saved.SET" : "B_saved.SET");
    bool written = false;
    run.check("save " + label, [&] {
        document->saveTo(saved);
        written = true;
    });
    if (!written)
        return;
    run.check("verify " + label, [&] {
        const auto differences = formats::verifySavedSet(saved, *document);
        require(differences.empty(), joined(differences));
    });
}

// The structural faults of a set that the self-test refuses: reader warnings (damaged or repeated banks, skipped
// links), styles of one bank sharing a slot or not decoding, directory records whose check word does not match, and
// bank files on disk that do not tile into chunks.
std::vector<std::string> structureProblems(const formats::SetDocument& document)
{
    std::vector<std::string> problems;
    for (const std::string& warning : document.warnings)
        problems.push_back(document.name + ": " + warning);
    for (const formats::StyleBank& bank : document.banks) {
        std::set<int> taken;
        for (const formats::KorfItem& style : bank.file.items) {
            const std::string label =
                bank.key + "/" + std::to_string(style.slot() + 1) + " \"" + merge::styleName(style) + "\"";
            if (!taken.insert(style.slot()).second)
                problems.push_back(label + ": slot i dyfishuar");
            const auto print = formats::StyleFingerprint::compute(style);
            if (!print.style)
                problems.push_back(label + ": " + print.error);
            for (const formats::KorfEntry& entry : style.entries)
                if (formats::hasKorfCheckWord(entry.record) && !formats::korfRecordCheckWordMatches(entry.record))
                    problems.push_back(label + ": checksum-i i hyrjes (4 bajtet e fundit) nuk përputhet");
        }
    }
    if (!document.path)
        return problems;
    for (const formats::SetFileRef& file : document.files) {
        if (!file.isKorf)
            continue;
        const formats::SharedBytes bytes = formats::readFileBytes(*document.path / file.relativePath);
        if (!formats::tryReadChunkSequence(bytes, 0, bytes.size())) {
            problems.push_back(file.relativePath + ": struktura KORF e prishur");
            continue;
        }
        try {
            std::vector<std::string> bad;
            for (const formats::KorfItem& item : formats::readKorfContainer(bytes).items)
                for (const formats::KorfEntry& entry : item.entries)
                    if (formats::hasKorfCheckWord(entry.record) && !formats::korfRecordCheckWordMatches(entry.record))
                        bad.push_back(formats::korfRecordName(entry.record));
            if (!bad.empty())
                problems.push_back(file.relativePath + ": checksum i pasaktë te " + std::to_string(bad.size()) +
                                   " hyrje: " + bad.front());
        }
        catch (const formats::KorgFormatException&) {
            // Not every Korg file has a directory whose records carry check words.
        }
    }
    return problems;
}

// Every bank's bytes and every staged file: two states that save to the same set.
std::map<std::string, formats::ByteVector> stateOf(const formats::SetDocument& document)
{
    std::map<std::string, formats::ByteVector> state;
    for (const formats::StyleBank& bank : document.banks)
        state["bank " + bank.key] = bank.file.encode();
    for (const auto& [path, bytes] : document.fileBytes)
        state["file " + path] = bytes.toVector();
    return state;
}

// The road of a merge over the two copies: a whole style bank of SET B planned into SET A with both resource
// indexes, applied, undone and redone, planned again (every style now in SET A), saved, read back and compared.
void checkMergeRoad(const shell::SelfTestSets& sets, shell::SelfTestRun& run)
{
    merge::MergeWorkspace workspace(sets.workFolder / "sesioni.json", false);
    bool opened = false;
    run.check("open merge SET A and SET B", [&] {
        const auto ticketB = workspace.openSetB(formats::readSetDocument(sets.setB));
        workspace.finishIndexB(ticketB, workspace.loadResourceIndex(*workspace.setB));
        const auto ticketA = workspace.openSetA(formats::readSetDocument(sets.setA));
        workspace.finishIndexA(ticketA, workspace.loadResourceIndex(*workspace.setA));
        opened = true;
    });
    if (!opened)
        return;
    run.check("structure SET A", [&] { require(structureProblems(*workspace.setA).empty(), joined(structureProblems(*workspace.setA))); });
    run.check("structure SET B", [&] { require(structureProblems(*workspace.setB).empty(), joined(structureProblems(*workspace.setB))); });

    const auto source = std::find_if(workspace.setB->banks.begin(), workspace.setB->banks.end(),
                                     [](const formats::StyleBank& bank) { return !bank.file.items.empty(); });
    // Qt's keyword macros take the name of the request's slot list, so the list is kept here.
    std::vector<int> sourceSlots;
    merge::StyleCopyRequest request;
    std::optional<merge::StyleCopyPlan> plan;
    run.check("plan a style bank of SET B into SET A", [&] {
        require(source != workspace.setB->banks.end(), "SET B has no style to copy");
        for (const formats::KorfItem& style : source->file.items)
            sourceSlots.push_back(style.slot());
        request = merge::StyleCopyRequest{source->key, sourceSlots, source->key, std::nullopt, std::nullopt, true};
        merge::StyleCopyOptions options;
        options.targetIndex = workspace.indexA;
        options.sourceIndex = workspace.indexB;
        plan = merge::planStyleCopy(*workspace.setA, *workspace.setB, request.sourceBank, sourceSlots,
                                    request.targetBank, workspace.styleMarks(), options);
        require(plan->problems.empty(), plan->problemsText());
        if (plan->resources)
            require(plan->resources->problems.empty(), joined(plan->resources->problems));
    });
    if (!plan || !plan->problems.empty())
        return;
    const auto before = stateOf(*workspace.setA);
    bool applied = false;
    run.check("apply the plan", [&] {
        workspace.executeStyleCopy(*plan, request);
        applied = true;
    });
    if (!applied)
        return;
    const auto after = stateOf(*workspace.setA);
    run.check("undo the copy", [&] {
        require(workspace.undo() && stateOf(*workspace.setA) == before, "SET A differs from before the copy");
    });
    run.check("redo the copy", [&] {
        require(workspace.redo() && stateOf(*workspace.setA) == after, "SET A differs from after the copy");
    });
    run.check("plan again: every style is in SET A", [&] {
        merge::StyleCopyOptions options;
        options.targetIndex = workspace.indexA;
        options.sourceIndex = workspace.indexB;
        const merge::StyleCopyPlan again = merge::planStyleCopy(*workspace.setA, *workspace.setB, request.sourceBank,
                                                                sourceSlots, request.targetBank,
                                                                workspace.styleMarks(), options);
        require(again.problems.empty(), again.problemsText());
        const merge::SoundRemap remap = again.soundRemap();
        for (std::size_t i = 0; i < again.items.size(); ++i) {
            const merge::StyleCopyItem& item = again.items[i];
            if (item.action == merge::StyleCopyAction::skipDuplicate)
                continue;
            // A style whose Sounds moved in SET A is only identical once it calls them where they now are.
            const formats::KorfItem* placed = nullptr;
            for (const merge::StyleCopyItem& first : plan->items)
                if (first.source.slot == item.source.slot)
                    if (const auto* bank = merge::findBank(*workspace.setA, first.target.bank))
                        placed = bank->file.itemAtSlot(first.target.slot);
            require(placed != nullptr && !remap.empty() &&
                        merge::sameContent(formats::StyleFingerprint::compute(
                                               merge::remapStyleSounds(item.style, remap).style),
                                           formats::StyleFingerprint::compute(*placed)),
                    item.source.text() + " would be copied again");
        }
    });
    const auto saved = sets.workFolder / "merged.SET";
    bool written = false;
    run.check("save the merged set", [&] {
        const auto outcome = workspace.saveVerifyAndReport(saved);
        require(!outcome.error, outcome.error.value_or(""));
        require(outcome.differences.empty(), joined(outcome.differences));
        require(outcome.report && std::filesystem::exists(*outcome.report), "no report file");
        written = true;
    });
    if (!written)
        return;
    run.check("reopen and verify the merged set", [&] {
        const auto differences = formats::verifySavedSet(saved, *workspace.setA);
        require(differences.empty(), joined(differences));
        const formats::SetDocument reopened = formats::readSetDocument(saved);
        require(structureProblems(reopened).empty(), joined(structureProblems(reopened)));
    });
}

// The checks each subsystem adds to the self-test run over the copies of the two sets.
void selfTestSuite(const shell::SelfTestSets& sets, shell::SelfTestRun& run)
{
    checkSetRoundTrip("SET A", sets.setA, sets.workFolder, run);
    checkSetRoundTrip("SET B", sets.setB, sets.workFolder, run);
    checkMergeRoad(sets, run);
    merge_screens::addCopySelfTests(sets, run);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int brovane_app_command_line(int argc, const char* const* argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc && argv != nullptr; ++i)
        args.push_back(argv[i] ? shell::utf8OrEmpty(argv[i]) : std::string());
    const shell::LaunchOptions options = shell::parseArguments(args);
    shell::setLaunchModes(options);
    if (options.selfTest || options.selfTestUsage)
        return shell::runSelfTest(options, selfTestSuite, std::cerr);
    return -1;
}

extern "C" __attribute__((visibility("default"))) int brovane_app_start(void* hostWindow)
{
    auto* window = static_cast<QWidget*>(hostWindow);
    if (window == nullptr)
        return 1;
    // Start order: the settings (read on first use), the UI language, then the screens and the exit guard.
    shell::AppSettings& settings = shell::AppSettings::shared();
    shell::setCurrentLanguage(settings.language());
    const auto unwritable = shell::ensureDataFolder();

    auto* home = new shell::HomeScreenState(window);
    if (unwritable)
        home->setDataFolderProblem(QString::fromStdString(unwritable->string()));

    // The one editing workspace of the app; it lives as long as the window.
    auto workspace = std::make_shared<merge::MergeWorkspace>(shell::dataFilePath("sesioni.json"));
    QObject::connect(window, &QObject::destroyed, [workspace]() mutable { workspace.reset(); });
    std::weak_ptr<merge::MergeWorkspace> weak = workspace;
    home->setWorkspaceHooks({
        [weak] {
            if (auto ws = weak.lock(); ws && ws->beforeLeaving)
                ws->beforeLeaving();
        },
        [weak] {
            auto ws = weak.lock();
            return ws && ws->hasUnsavedChanges();
        },
        [weak] {
            if (auto ws = weak.lock())
                ws->markSessionClean();
        },
    });
    workspace->showPa5xPage = [home] { home->showPage(shell::HomeScreenState::pageIndex("mergePa5x")); };
    // A KST folder chosen where a Pa4X set was expected opens on the Pa5X page.
    workspace->addListener([weak, home] {
        if (auto ws = weak.lock(); ws && ws->kstPathToOpen)
            home->showPage(shell::HomeScreenState::pageIndex("kstBrowser"));
    });

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(home);
    shell::installExitGuard(window, home);
    return 0;
}

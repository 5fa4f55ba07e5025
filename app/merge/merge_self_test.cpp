/*
 * Runs a merge of two sets from end to end as a series of named checks: open both, copy one style
 * bank of SET B into SET A, undo, redo, plan again, save, reopen and compare. A check body signals
 * failure by throwing through require, and the steps that follow go by flags or optionals which
 * the body sets on its way. MergeInputs is taken before the copy and records the faults the inputs
 * already had, so that later checks can tell them from what the merge added. addSetRoundTripChecks
 * is independent of this and only opens, saves and verifies a single set.
 */
#include "app/merge/merge_self_test.h"

#include "app/formats/bank_tables.h"
#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/set_folder.h"
#include "app/formats/set_style.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/style_copy_plan.h"
#include "app/merge/style_sound_remap.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace brovane::merge {

namespace {

constexpr const char* kSharedNumber = "banka stilesh me të njëjtin numër {c}";

// The detail is evaluated even when the condition holds, so callers must pass an expression that
// is valid in both cases; saveAndReopen uses value_or on its error for that reason.
void require(bool condition, const std::string& detail)
{
    if (!condition)
        throw std::runtime_error(detail);
}

std::string joined(const std::vector<std::string>& lines)
{
    return shell::joined(lines, "; ");
}

// A structure problem as it reads for any set: without the set's own name, which the merged copy does not share.
std::string withoutSetName(const std::string& problem, const std::string& setName)
{
    const std::string prefix = setName + ": ";
    // "X: bank missing" becomes "bank missing" for a set named X; a problem without that prefix is
    // returned as it is.
    return problem.starts_with(prefix) ? problem.substr(prefix.size()) : problem;
}

constexpr std::string_view kInputFault = "a fault of the input, before the merge: ";

// The structure problems of the set that neither input had before the merge fail the check. A damaged file that the
// merge kept byte for byte is SET A's own problem, which its structure check already named; one the merge carried
// over from SET B is listed under the check as SET B's.
void requireNoNewStructureProblems(shell::SelfTestRun& run, const std::string& name, const StructureCheck& structure,
                                   const formats::SetDocument& document, const std::vector<std::string>& beforeA,
                                   const std::vector<std::string>& beforeB)
{
    std::vector<std::string> added;
    for (const std::string& problem : structure(document).problems) {
        const std::string plain = withoutSetName(problem, document.name);
        // SET A is asked first, so a problem both inputs had is passed over without a warning.
        if (std::find(beforeA.begin(), beforeA.end(), plain) != beforeA.end())
            continue;
        if (std::find(beforeB.begin(), beforeB.end(), plain) != beforeB.end())
            run.warn(name, "SET B: " + std::string(kInputFault) + plain);
        else
            added.push_back(problem);
    }
    require(added.empty(), joined(added));
}

// The structure check of an input: the merge did not make what it finds, so its problems are listed under it as the
// input's faults and fail nothing, and so are its warnings and style banks that already share a number (keyboards
// write such sets; the merge keeps them as they are). The problems found.
std::vector<std::string> checkStructure(shell::SelfTestRun& run, const std::string& name,
                                        const formats::SetDocument& document, const StructureCheck& structure)
{
    std::vector<std::string> problems;
    run.check(name, [&] {
        const SetStructure found = structure(document);
        // Copied out before any warning is written. The texts still carry the set's name here, and
        // addMergeRoadChecks strips it before they are compared with those of the merged set.
        problems = found.problems;
        for (const std::string& problem : found.problems)
            run.warn(name, std::string(kInputFault) + problem);
        for (const std::string& warning : found.warnings)
            run.warn(name, warning);
        for (const std::string& clash : styleBankNumberClashes(document))
            run.warn(name, document.name + ": " + shell::translate(kSharedNumber, {{"c", clash}}));
    });
    return problems;
}

// Style banks of the written set that share a number fail, apart from the sharing SET A already had and a table
// bank at its own number that a bank of SET A already held (the keyboard gave it; newStyleBankNumber), which is
// listed under the check.
void requireNoNewNumberClash(shell::SelfTestRun& run, const std::string& name, const MergeInputs& inputs,
                             const formats::SetDocument& written)
{
    std::vector<std::string> added;
    for (const auto& [number, keys] : styleBanksByNumber(written)) {
        if (keys.size() < 2)
            continue;
        // Has to be spelled exactly as styleBankNumberClashes spells it, because whole texts are
        // compared next: number 5 shared by X and Y gives "5: X, Y". If the merge adds Z to them,
        // the text differs and the clash is examined anew.
        const std::string clash = std::to_string(number) + ": " + shell::joined(keys, ", ");
        if (std::find(inputs.clashes.begin(), inputs.clashes.end(), clash) != inputs.clashes.end())
            continue;
        const auto heldBefore = inputs.banksByNumber.find(number);
        // True when SET A already had this key under this number before the merge. The end test
        // comes first because the number may be new to SET A.
        const auto keyboardMade = [&](const std::string& key) {
            return heldBefore != inputs.banksByNumber.end() &&
                   std::find(heldBefore->second.begin(), heldBefore->second.end(), key) != heldBefore->second.end();
        };
        const auto tableOwner = std::find_if(keys.begin(), keys.end(), [number = number](const std::string& key) {
            return formats::bankNumberOfFile(key) == number;
        });
        // Accepts the clash only if one key owns the number by the table and each of the others
        // was there before. If SET A held X at 5 and the merge adds Y, whose table number is 5,
        // this is a warning; a further new bank Z at 5 makes it a failure.
        const bool ownAndKeyboards =
            tableOwner != keys.end() && std::all_of(keys.begin(), keys.end(), [&](const std::string& key) {
                // Comparing addresses singles out the owner itself, which works because both
                // searches run over the same vector by reference.
                return &key == &*tableOwner || keyboardMade(key);
            });
        if (ownAndKeyboards)
            run.warn(name, shell::translate(kSharedNumber, {{"c", clash}}) + " (" + *tableOwner +
                               " at its number of the table, the others as SET A held it)");
        else
            added.push_back(shell::translate(kSharedNumber, {{"c", clash}}));
    }
    require(added.empty(), joined(added));
}

// The bank file of the folder at the path in any letter case, when there is one and it reads as a bank.
std::optional<formats::KorfContainer> bankFileAt(const std::filesystem::path& folder,
                                                 const formats::SetFileNames& files, const std::string& relative)
{
    const std::optional<std::string> spelled = files.find(relative);
    if (!spelled)
        return std::nullopt;
    try {
        return formats::readKorfContainer(formats::readFileBytes(folder / *spelled));
    }
    catch (const std::exception&) {
        // An unreadable file and one that is not a bank end alike, so callers may pass any path
        // and take an empty result as nothing to check.
        return std::nullopt;
    }
}

// Every bank's bytes and every staged file: two states that save to the same set.
std::map<std::string, formats::ByteVector> stateOf(const formats::SetDocument& document)
{
    // The prefixes keep a bank key and a staged path of the same spelling from overwriting each
    // other. Being a map, the result does not depend on the order of the banks in the document.
    std::map<std::string, formats::ByteVector> state;
    for (const formats::StyleBank& bank : document.banks)
        state["bank " + bank.key] = bank.file.encode();
    for (const auto& [path, bytes] : document.fileBytes)
        state["file " + path] = bytes.toVector();
    return state;
}

StyleCopyPlan planRequest(MergeWorkspace& workspace, const StyleCopyRequest& request)
{
    // Plans against the workspace as it is at the time of the call, so the same request gives a
    // fresh answer after the copy. The "plan again" check is built on this.
    return request.plan(*workspace.setA().document, *workspace.setB().document, workspace.styleMarks(),
                        workspace.setA().index, workspace.setB().index);
}

// After the copy every style of the request is in SET A: a style whose Sounds moved in SET A is only identical once
// it calls them where they now are.
void requireEveryStyleInA(MergeWorkspace& workspace, const StyleCopyPlan& first, const StyleCopyPlan& again)
{
    require(again.problems.empty(), again.problemsText());
    // The second plan's own moves show where SET A now holds the Sounds the styles call.
    const SoundRemap remap = again.soundRemap();
    for (const StyleCopyItem& item : again.items) {
        // The planner already recognised this style in SET A, so nothing is left to prove for it.
        if (item.action == StyleCopyAction::skipDuplicate)
            continue;
        const formats::KorfItem* placed = nullptr;
        // The first plan tells where each style was put. Matching by source slot alone is enough
        // because a request names a single source bank.
        for (const StyleCopyItem& copied : first.items)
            if (copied.source.slot == item.source.slot)
                if (const auto* bank = findBank(*workspace.setA().document, copied.target.bank))
                    placed = bank->file.itemAtSlot(copied.target.slot);
        // A style that is not skipped must differ from its copy only by moved Sounds, so the
        // source style is remapped and its fingerprint compared with the placed one. An empty
        // remap fails at once, since no move would then explain the difference. The null test must
        // stay in front of the dereference.
        require(placed != nullptr && !remap.empty() &&
                    sameContent(formats::StyleFingerprint::compute(remapStyleSounds(item.style, remap).style),
                                formats::StyleFingerprint::compute(*placed)),
                item.source.text() + " would be copied again");
    }
}

} // namespace

std::vector<std::string> misnumberedWrittenRecords(const formats::SetDocument& document,
                                                   const std::filesystem::path& saved)
{
    std::vector<std::string> found;
    const formats::SetFileNames savedFiles = formats::listSetFolder(saved).files;
    // A document without a path has no earlier files, so each record check then runs without a
    // counterpart.
    const formats::SetFileNames sourceFiles =
        document.path ? formats::listSetFolder(*document.path).files : formats::SetFileNames();
    const auto check = [&](const std::string& relative) {
        const std::optional<formats::KorfContainer> written = bankFileAt(saved, savedFiles, relative);
        if (!written)
            return;
        const std::optional<formats::KorfContainer> before =
            document.path ? bankFileAt(*document.path, sourceFiles, relative) : std::nullopt;
        // A null first argument stands for "no earlier bank at this path", which is also the case
        // when the old file does not read as a bank.
        for (std::string& record : misnumberedRecords(before ? &*before : nullptr, *written, relative))
            found.push_back(std::move(record));
    };
    for (const formats::StyleBank& bank : document.banks)
        if (bank.changed)
            check(document.bankPath(bank));
    // Staged files can be of any kind; those that do not read as a bank drop out inside the check.
    for (const auto& [path, bytes] : document.fileBytes)
        check(path);
    return found;
}

std::unique_ptr<MergeWorkspace> openSelfTestPair(const shell::SelfTestSets& sets)
{
    auto workspace = std::make_unique<MergeWorkspace>(sets.workFolder / "sesioni.json", false);
    // Each open hands out a ticket that goes back together with the index built from that same
    // document. Both indexes must be in place before planRequest reads them.
    const auto ticketB = workspace->openSetB(formats::readSetDocument(sets.setB));
    workspace->finishIndexB(ticketB, workspace->loadResourceIndex(*workspace->setB().document));
    const auto ticketA = workspace->openSetA(formats::readSetDocument(sets.setA));
    workspace->finishIndexA(ticketA, workspace->loadResourceIndex(*workspace->setA().document));
    return workspace;
}

void addSetRoundTripChecks(const std::string& label, const std::filesystem::path& set,
                           const std::filesystem::path& workFolder, shell::SelfTestRun& run)
{
    // Tested before anything is read, so a folder of another kind gives one failure and none of
    // the later checks.
    if (formats::detectSetFolderKind(set) != formats::SetFolderKind::pa4xSet) {
        run.fail("open " + label, set.filename().string() + " is not a Pa4X set folder");
        return;
    }
    std::optional<formats::SetDocument> document;
    run.check("open " + label, [&] { document = formats::readSetDocument(set); });
    // Still empty when reading threw, in which case there is nothing to save.
    if (!document)
        return;
    // Any label other than exactly "SET A" saves to the second name, so two sets checked in one
    // work folder need different labels to keep their results apart.
    const auto saved = workFolder / (label == "SET A" ? "A_saved.SET" : "B_saved.SET");
    bool written = false;
    run.check("save " + label, [&] {
        document->saveTo(saved);
        // Set only once saveTo has returned, so that the verification never runs on a save that
        // broke off.
        written = true;
    });
    if (!written)
        return;
    run.check("verify " + label, [&] {
        const auto differences = formats::verifySavedSet(saved, *document);
        require(differences.empty(), joined(differences));
    });
}

void addMergeRoadChecks(const shell::SelfTestSets& sets, shell::SelfTestRun& run, const StructureCheck& structure)
{
    std::unique_ptr<MergeWorkspace> opened;
    run.check("open merge SET A and SET B", [&] { opened = openSelfTestPair(sets); });
    if (!opened)
        return;
    MergeWorkspace& workspace = *opened;
    // This reference and the source iterator found below point into the workspace's SET B, so SET
    // B must not be opened anew while they are in use.
    const formats::SetDocument& setB = *workspace.setB().document;
    MergeInputs inputs;
    // Clashes, bank numbers and problems of SET A have to be taken before the copy changes the
    // document; afterwards its old faults could not be told from new ones.
    inputs.clashes = styleBankNumberClashes(*workspace.setA().document);
    inputs.banksByNumber = styleBanksByNumber(*workspace.setA().document);
    inputs.problemsOfA = checkStructure(run, "structure SET A", *workspace.setA().document, structure);
    for (std::string& problem : inputs.problemsOfA)
        problem = withoutSetName(problem, workspace.setA().document->name);
    inputs.problemsOfB = checkStructure(run, "structure SET B", setB, structure);
    for (std::string& problem : inputs.problemsOfB)
        problem = withoutSetName(problem, setB.name);

    // The first bank that holds any style is the one copied; empty banks would give a request
    // without slots.
    const auto source = std::find_if(setB.banks.begin(), setB.banks.end(),
                                     [](const formats::StyleBank& bank) { return !bank.file.items.empty(); });
    const auto saved = sets.workFolder / "merged.SET";
    // The copy checks are reported as skipped, while saving and reopening are still exercised on
    // the unchanged SET A.
    if (source == setB.banks.end()) {
        for (const char* name : {"plan a style bank of SET B into SET A", "apply the plan", "undo the copy",
                                 "redo the copy", "plan again: every style is in SET A"})
            run.skip(name, "SET B has no style to copy");
        if (saveAndReopen(workspace, saved, run, structure, inputs))
            run.skip("copied styles at their slots, with their bank's number", "nothing was copied");
        return;
    }

    StyleCopyRequest request;
    std::optional<StyleCopyPlan> plan;
    run.check("plan a style bank of SET B into SET A", [&] {
        request.sourceBank = source->key;
        // Source and target use the same bank key, and the request takes in the slot of every
        // style the bank holds.
        request.targetBank = source->key;
        for (const formats::KorfItem& style : source->file.items)
            request.slots.push_back(style.slot());
        plan = planRequest(workspace, request);
        require(plan->problems.empty(), plan->problemsText());
        if (plan->resources)
            require(plan->resources->problems.empty(), joined(plan->resources->problems));
    });
    // The plan is stored before its problems are tested, so a plan that failed the check is
    // present here and has to be turned away by its problems.
    if (!plan || !plan->problems.empty())
        return;
    // Taken right before the copy; together with the state right after it, this gives the two
    // reference points for undo and redo.
    const auto before = stateOf(*workspace.setA().document);
    bool applied = false;
    run.check("apply the plan", [&] {
        workspace.executeStyleCopy(*plan, request);
        applied = true;
    });
    if (!applied)
        return;
    const auto after = stateOf(*workspace.setA().document);
    run.check("undo the copy", [&] {
        // undo must report success and also restore every bank and staged file byte for byte.
        require(workspace.undo() && stateOf(*workspace.setA().document) == before,
                "SET A differs from before the copy");
    });
    run.check("redo the copy", [&] {
        // The redo is more than a test of its own: the checks after it need the copied styles back
        // in SET A.
        require(workspace.redo() && stateOf(*workspace.setA().document) == after, "SET A differs from after the copy");
    });
    run.check("plan again: every style is in SET A",
              [&] { requireEveryStyleInA(workspace, *plan, planRequest(workspace, request)); });
    if (!saveAndReopen(workspace, saved, run, structure, inputs))
        return;
    run.check("copied styles at their slots, with their bank's number", [&] {
        // Reads the set from disk again, so the slots are judged by what was written and not by
        // the document in memory.
        const formats::SetDocument reopened = formats::readSetDocument(saved);
        for (const StyleCopyItem& item : plan->items) {
            // Duplicates were not copied, so their target says nothing about the saved set.
            if (item.action == StyleCopyAction::skipDuplicate)
                continue;
            const formats::StyleBank* bank = findBank(reopened, item.target.bank);
            const formats::KorfItem* placed = bank ? bank->file.itemAtSlot(item.target.slot) : nullptr;
            // Compares names only; the fingerprints were compared in the "plan again" check.
            require(placed != nullptr && styleName(*placed) == styleName(item.style),
                    item.source.text() + " is not at " + item.target.text());
        }
        const std::vector<std::string> misnumbered = misnumberedWrittenRecords(*workspace.setA().document, saved);
        require(misnumbered.empty(), joined(misnumbered));
        requireNoNewNumberClash(run, "copied styles at their slots, with their bank's number", inputs, reopened);
    });
}

bool saveAndReopen(MergeWorkspace& workspace, const std::filesystem::path& saved, shell::SelfTestRun& run,
                   const StructureCheck& structure, const MergeInputs& inputs)
{
    bool written = false;
    run.check("save the merged set", [&] {
        const auto outcome = workspace.saveVerifyAndReport(saved);
        // The error is tested before the differences and the report, so that a failed save is
        // named by its own cause.
        require(!outcome.error, outcome.error.value_or(""));
        require(outcome.differences.empty(), joined(outcome.differences));
        require(outcome.report && std::filesystem::exists(*outcome.report), "no report file");
        written = true;
    });
    if (!written)
        return false;
    bool verified = false;
    run.check("reopen and verify the merged set", [&] {
        // Compares the folder with SET A as it stands in the workspace, so the document must not
        // change between saving and this point.
        const auto differences = formats::verifySavedSet(saved, *workspace.setA().document);
        require(differences.empty(), joined(differences));
        const formats::SetDocument reopened = formats::readSetDocument(saved);
        // The reopened document carries the merged set's name, which is stripped from its problems
        // before they are compared with those of the inputs.
        requireNoNewStructureProblems(run, "reopen and verify the merged set", structure, reopened, inputs.problemsOfA,
                                      inputs.problemsOfB);
        requireNoNewNumberClash(run, "reopen and verify the merged set", inputs, reopened);
        // Comes last, so the caller gets true only when the files, the structure and the bank
        // numbers have all passed.
        verified = true;
    });
    return verified;
}

} // namespace brovane::merge

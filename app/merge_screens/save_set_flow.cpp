#include "app/merge_screens/save_set_flow.h"

#include "app/convert/file_name_rules.h"
#include "app/formats/hashing.h"
#include "app/formats/keyboard_profiles.h"
#include "app/formats/pcm_bank.h"
#include "app/formats/set_folder.h"
#include "app/merge/resource_index.h"
#include "app/shell/task_runner.h"
#include "app/shell/text_helpers.h"
#include "app/viewers/set_listings.h"

#include <algorithm>
#include <memory>

namespace brovane::merge_screens {

namespace fs = std::filesystem;

shell::Question timeSliceSaveBlockQuestion()
{
    shell::Question question;
    question.key = "timeSliceSaveBlock";
    question.kind = shell::MessageKind::warning;
    question.title = "Time Slice ende pa u provuar në organo";
    question.text = "Ky SET ka Time Slice të krijuar te Brovane. Struktura merret nga një Time Slice real i këtij "
                    "SET-i, por ende s'është provuar në Pa4X, prandaj ruajtja për organo është e mbyllur. Me Undo e "
                    "heq dhe e ruan SET-in si më parë.";
    question.choices = {{"close", "Mbyll"}};
    question.defaultChoice = "close";
    return question;
}

shell::Question sampleCapacityWarningQuestion(std::int64_t usedBytes, const std::string& model,
                                              std::int64_t capacityBytes)
{
    shell::Question question;
    question.key = "sampleCapacityWarning";
    question.kind = shell::MessageKind::warning;
    question.title = "Samples kalojnë kapacitetin e organos";
    question.text = "Samples e këtij SET-i janë {u}, ndërsa {m} pranon deri {l}. Ky SET nuk do të hapet në organo. "
                    "Hiq disa Sounds ose samples, ose zgjidh organon e duhur te Cilësimet.";
    question.params = {{"u", formats::formatMegabytes(static_cast<std::uint64_t>(usedBytes))},
                       {"m", model},
                       {"l", formats::formatMegabytes(static_cast<std::uint64_t>(capacityBytes))}};
    question.choices = {{"cancel", "Anulo"}, {std::string(kSaveAnywayChoice), "Ruaj gjithsesi"}};
    question.defaultChoice = "cancel";
    return question;
}

shell::Question untestedEditsWarningQuestion()
{
    shell::Question question;
    question.key = "untestedEditsWarning";
    question.kind = shell::MessageKind::warning;
    question.title = "Provoje së pari në organo";
    question.text = "Ky SET ka redaktime ose burime të kopjuara që Brovane i kontrollon vetë, por që s'janë provuar "
                    "ende në organo. Ruaje si kopje dhe provoje në organo para se ta përdorësh; origjinali nuk preket.";
    question.choices = {{"cancel", "Anulo"}, {std::string(kContinueChoice), "Vazhdo"}};
    question.defaultChoice = std::string(kContinueChoice);
    return question;
}

std::string setNameProposal(const std::string& setName)
{
    std::string name = fs::path(setName).stem().string();
    std::replace(name.begin(), name.end(), ' ', '_');
    // A set saved here before keeps its mark once: "A_Brovane", never "A_Brovane_Brovane".
    return name.ends_with("_Brovane") ? name : name + "_Brovane";
}

std::optional<fs::path> newSetTarget(const fs::path& folder, const std::string& name)
{
    const std::optional<std::string> relative = formats::confinedRelativePath(name + ".SET");
    if (!relative || relative->find('/') != std::string::npos)
        return std::nullopt;
    return folder / *relative;
}

namespace {

fs::path comparable(const fs::path& path)
{
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path), error);
    return (error ? fs::absolute(path) : canonical).lexically_normal();
}

} // namespace

bool isSameOrInside(const fs::path& inner, const fs::path& outer)
{
    const fs::path a = comparable(inner);
    const fs::path b = comparable(outer);
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) // the trailing "" of a path ending in a separator
            continue;
        if (ai == a.end() || *ai != *bi)
            return false;
    }
    return true;
}

bool isOpenSetPlace(const merge::MergeWorkspace& workspace, const fs::path& target)
{
    for (const merge::SetSlot* slot : {&workspace.setA(), &workspace.setB()})
        if (slot->document && slot->document->path && isSameOrInside(*slot->document->path, target))
            return true;
    return false;
}

namespace {

bool hasEditedStylesOrResources(const merge::MergeWorkspace& workspace)
{
    const merge::UndoJournal* journal = workspace.undoJournal();
    if (journal && journal->editedStyleCount() > 0)
        return true;
    // Files staged from disk are changed files of SET A too.
    const formats::SetDocument& document = *workspace.setA().document;
    const auto isResource = [](const auto& file) { return merge::isResourcePath(file.first); };
    return std::any_of(document.fileBytes.begin(), document.fileBytes.end(), isResource) ||
           std::any_of(document.fileSources.begin(), document.fileSources.end(), isResource);
}

} // namespace

std::optional<std::string> failedSaveLine(const shell::PageContext& context,
                                          const merge::MergeWorkspace::SaveOutcome& outcome)
{
    if (outcome.error)
        return context.translate("Gabim gjatë ruajtjes: {e}", {{"e", *outcome.error}});
    if (!outcome.differences.empty())
        return context.translate("KUJDES: seti i ruajtur nuk u rilexua njësoj; puna mbetet e paruajtur.") + " " +
               context.translate("Verifikimi gjeti probleme: {x}", {{"x", shell::joined(outcome.differences, "; ")}});
    return std::nullopt;
}

void saveSetAAsNew(const SaveFlow& flow, const SaveFinished& finished)
{
    const auto end = [&finished] {
        if (finished)
            finished(SaveEnd{});
    };
    const auto gone = [&flow] { return flow.shown && !flow.shown(); };
    merge::MergeWorkspace& workspace = flow.workspace;
    shell::PageContext& context = flow.context;
    if (!workspace.setA().document)
        return end();
    if (workspace.hasUntestedTimeSlice()) {
        context.interaction.ask(timeSliceSaveBlockQuestion());
        return end();
    }
    const std::optional<std::int64_t> capacity = viewers::targetSampleCapacity(context.settings);
    if (capacity) {
        const formats::SampleMemoryUsage usage = formats::SampleMemoryUsage::of(
            workspace.setA().index ? &workspace.setA().index->samples : nullptr, capacity);
        if (*capacity < usage.usedBytes) {
            const std::string model =
                context.translate(formats::keyboardProfile(context.settings.targetModel()).displayName);
            if (!shell::confirm(context.interaction, sampleCapacityWarningQuestion(usage.usedBytes, model, *capacity),
                                std::string(kSaveAnywayChoice)) ||
                gone())
                return end();
        }
    }
    if (hasEditedStylesOrResources(workspace) &&
        (!shell::confirm(context.interaction, untestedEditsWarningQuestion(), std::string(kContinueChoice)) || gone()))
        return end();
    const std::optional<std::string> folder = context.fileDialogs.pickFolder("Ku ta ruaj SET-in e ri?");
    if (!folder || gone() || !workspace.setA().document)
        return end();
    const std::optional<std::string> typed =
        flow.dialogs.showSetNameDialog(setNameProposal(workspace.setA().document->name));
    if (!typed || gone() || !workspace.setA().document)
        return end();
    // The typed name as a folder name the keyboard's media can hold: forbidden characters as "_", a typed ".SET" not
    // doubled, no trailing dots or blanks. Nothing left ends the flow as an empty name does.
    const std::optional<std::string> folderName = convert::normalizeSetFolderName(shell::trimmed(*typed), ".SET");
    if (!folderName)
        return end();
    const std::string name = folderName->substr(0, folderName->size() - std::string_view(".SET").size());
    const std::optional<fs::path> target = newSetTarget(fs::path(*folder), name);
    if (!target) {
        workspace.log(context.translate(
            "Gabim gjatë ruajtjes: {e}",
            {{"e", context.translate("Emri i SET-it duhet të jetë një emër dosjeje, pa ndarës dhe pa \"..\".")}}));
        return end();
    }
    if (isOpenSetPlace(workspace, *target)) {
        workspace.log(context.translate(
            "Gabim gjatë ruajtjes: {e}",
            {{"e", context.translate("Ky vend është vetë një nga setet e hapura. Zgjidh një dosje tjetër.")}}));
        return end();
    }
    workspace.announceLeaving();
    // The job holds its own copy of SET A: edits made while the disk work runs stay out of it and unsaved.
    auto job = std::make_shared<merge::MergeWorkspace::SaveJob>(workspace.prepareSave(*target));
    shell::TaskRunner& tasks = context.tasks;
    flow.runner([&workspace, &tasks, &context, job, finished](std::function<void(std::exception_ptr)> done) {
        shell::runTask<merge::MergeWorkspace::SaveOutcome>(
            tasks, [job](const shell::ProgressReport&) { return merge::MergeWorkspace::runSave(*job); }, {},
            [&workspace, &context, job, done, finished](shell::TaskResult<merge::MergeWorkspace::SaveOutcome> result) {
                std::exception_ptr error;
                SaveEnd ended;
                try {
                    const merge::MergeWorkspace::SaveOutcome& outcome = result.get();
                    workspace.applySave(*job, outcome);
                    ended.failure = failedSaveLine(context, outcome);
                    if (!ended.failure && outcome.written && outcome.verified)
                        ended.saved = job->target;
                }
                catch (...) {
                    error = std::current_exception();
                }
                done(error);
                if (finished)
                    finished(ended);
            });
    });
}

} // namespace brovane::merge_screens

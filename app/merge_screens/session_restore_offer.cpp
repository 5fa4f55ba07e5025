/*
 * Offers to redo the journalled merge steps of an unsaved session and replays them once the user
 * agrees. offerSessionRestore either settles at once or hands the steps to a ReplayDriver, which
 * alternates between running steps and reading the set folder that the next step asks for. The
 * replay gets its runners for pads, purge and time slice steps from mergeReplayOptions. The driver
 * keeps plain references to the workspace and the page context, so both must outlive the replay,
 * including a folder read still under way.
 */
#include "app/merge_screens/session_restore_offer.h"

#include "app/formats/set_folder.h"
#include "app/formats/unread_files.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/pad_banks.h"
#include "app/merge/pad_copy.h"
#include "app/merge/resource_delete.h"
#include "app/merge_screens/pad_copy_action.h"
#include "app/merge_screens/resource_delete_planning.h"
#include "app/shell/session_restore.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "app/time_slice/workspace_time_slice.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

namespace brovane::merge_screens {

namespace {

// Rebuilds the picks from the step's JSON, in stored order, and copies them in one call. Problems
// found by the copy come back as a FailureText; no value means the step went through. A pick
// without "file" or "slot", or with one of the wrong type, throws instead.
std::optional<shell::FailureText> replayPads(merge::MergeWorkspace& workspace, const merge::EditOp& op)
{
    std::vector<merge::PadPick> picks;
    for (const merge::Json& pick : op.at("picks"))
        picks.push_back({pick.at("file").get<std::string>(), pick.at("slot").get<int>()});
    if (const auto problems = merge::copyPadsUnlessProblems(workspace, picks))
        return shell::FailureText{"plani i Pads s'është më i vlefshëm ({p})", {{"p", *problems}}};
    return std::nullopt;
}

// Has no failure text of its own: the result is empty whenever it returns, so trouble in the
// delete can reach the caller only as an exception.
std::optional<shell::FailureText> replayPurge(merge::MergeWorkspace& workspace, const merge::EditOp& op)
{
    std::vector<merge::DeleteTarget> targets;
    for (const merge::Json& target : op.at("targets"))
        targets.push_back(merge::DeleteTarget::fromJson(target));
    deleteWithResources(workspace, targets, std::nullopt);
    return std::nullopt;
}

// One confirmed replay: runs ops on the UI thread and reads the sets the openings name on a worker in between.
class ReplayDriver : public std::enable_shared_from_this<ReplayDriver> {
  public:
    ReplayDriver(merge::MergeWorkspace& workspace, shell::PageContext& context, std::function<void()> settled)
        : m_workspace(workspace), m_context(context), m_settled(std::move(settled))
    {
    }

    // The driver must already be owned by a shared_ptr here, because read calls shared_from_this,
    // which throws on an unowned object. If building the replay throws, fail still works: finish
    // then resets a pointer that is null.
    void start(std::vector<merge::EditOp> ops)
    {
        try {
            m_replay = std::make_unique<merge::SessionReplay>(m_workspace, std::move(ops),
                                                              mergeReplayOptions(&m_context.settings));
        }
        catch (const std::exception& e) {
            fail(shell::translatedUserError(m_context.translator, e));
            return;
        }
        next();
    }

  private:
    // What the worker hands back. When indexError is set, index has stayed null and the document
    // is still usable.
    struct ReadSet {
        formats::SetDocument document;
        merge::ResourceIndexPtr index;
        std::optional<std::string> indexError;
    };

    // Runs the replay until it ends with a text or names a folder to read. A session that opens
    // two sets goes run, read, setRead, run, read, setRead, run.
    void next()
    {
        try {
            auto step = m_replay->run();
            if (const auto* text = std::get_if<shell::FailureText>(&step)) {
                m_workspace.log(m_context.translate(text->source, text->params));
                finish();
                return;
            }
            read(std::get<merge::SessionReplay::SetToRead>(step).folder);
        }
        catch (const std::exception& e) {
            fail(shell::translatedUserError(m_context.translator, e));
        }
    }

    void read(const std::filesystem::path& folder)
    {
        // The completion callback holds this pointer and so keeps the driver alive. The only other
        // owner is the temporary in offerSessionRestore, which is gone once start returns.
        auto self = shared_from_this();
        // The work function captures a copy of the folder and nothing else; workspace, log and
        // replay are touched only in the completion callback.
        shell::runTask<ReadSet>(
            m_context.tasks,
            [folder](const shell::ProgressReport&) {
                ReadSet read{formats::readSetDocument(folder), nullptr, std::nullopt};
                // A set whose resources do not read opens without an index, as opening it by hand does.
                try {
                    read.index = merge::resourceIndexOfDocument(read.document);
                }
                catch (const std::exception& e) {
                    read.indexError = shell::userErrorText(e);
                }
                return read;
            },
            {},
            [self](shell::TaskResult<ReadSet> result) {
                try {
                    ReadSet& read = result.get();
                    // Logging comes before setRead, which receives the document and the index as
                    // rvalues; they must not be relied on afterwards.
                    self->m_workspace.logSetRead(read.document);
                    if (read.indexError)
                        self->m_workspace.logResourceIndexFailure(read.document, *read.indexError);
                    else
                        self->m_workspace.logResourceIndex(read.document, read.index);
                    self->m_replay->setRead(std::move(read.document), std::move(read.index));
                }
                catch (const std::exception& e) {
                    self->fail(shell::translatedUserError(self->m_context.translator, e));
                    return;
                }
                // Stands outside the try because next reports its own errors.
                self->next();
            });
    }

    void fail(const std::string& error)
    {
        m_workspace.log(m_context.translate("Rikthimi dështoi: {e}", {{"e", error}}));
        finish();
    }

    void finish()
    {
        // The journal of the replayed steps is written when the replay goes.
        m_replay.reset();
        // Runs last, after the replay has been destroyed, so the callback finds the journal
        // written.
        if (m_settled)
            m_settled();
    }

    merge::MergeWorkspace& m_workspace;
    shell::PageContext& m_context;
    std::function<void()> m_settled;
    // Null before start and again after finish.
    std::unique_ptr<merge::SessionReplay> m_replay;
};

} // namespace

merge::ReplayOptions mergeReplayOptions(const shell::AppSettings* settings)
{
    merge::ReplayOptions options;
    options.runners[merge::EditOpKind::pads] = replayPads;
    options.runners[merge::EditOpKind::purge] = replayPurge;
    options.runners[merge::EditOpKind::timeSlice] = style_ops::timeSliceReplayRunner();
    options.settings = merge::mergeResourceSettings(settings);
    return options;
}

void offerSessionRestore(merge::MergeWorkspace& workspace, shell::PageContext& context, std::function<void()> settled)
{
    // Holds settled by reference, so it may be called only on the early exits, before settled is
    // moved into the driver.
    const auto done = [&settled] {
        if (settled)
            settled();
    };
    if (!workspace.journalEnabled()) {
        done();
        return;
    }
    auto ops = merge::readSessionOps(workspace.session().file());
    if (!ops) {
        done();
        return;
    }
    // One less than the number of entries read: five entries are offered as 4.
    const auto answer = shell::askSessionRestore(context.interaction, static_cast<int>(ops->size()) - 1);
    // A dialog closed without an answer counts as declining.
    if (!answer || !*answer) {
        workspace.markSessionClean();
        done();
        return;
    }
    std::make_shared<ReplayDriver>(workspace, context, std::move(settled))->start(std::move(*ops));
}

} // namespace brovane::merge_screens

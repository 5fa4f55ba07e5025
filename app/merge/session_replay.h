// Replaying the unsaved merge work of a run that ended without saving: the journalled ops run again through the same
// workspace operations that recorded them, on the set folders the journal names (only read, never written), and
// after each step SET A's digest must be the one journalled, so a replay never silently builds a different set.
#pragma once

#include "app/formats/set_document.h"
#include "app/merge/edit_op.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/resource_index.h"
#include "app/merge/style_sound_usage.h"
#include "app/shell/failure_text.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brovane::merge {

// The ops of the journal file worth offering, in file order; none when the file is missing or malformed, marked
// clean, holds nothing but openings and saves, or ends saved.
std::optional<std::vector<EditOp>> readSessionOps(const std::filesystem::path& file);

// Runs one op again. None when it ran; else why replay stops here (the text after the step number), as a source text
// with its values so the log reads it in the page's language.
using ReplayRunner = std::function<std::optional<shell::FailureText>(MergeWorkspace&, const EditOp&)>;

struct ReplayOptions {
    // Runners for the kinds whose operations live above the workspace (the pads copy and the delete with resources
    // of the Merge pages); they take the place of the built-in ones of the same kind.
    std::map<EditOpKind, ReplayRunner> runners;
    // The merge settings a journalled style copy is planned again with.
    MergeResourceSettings settings;
};

// The built-in runner of a kind, none for kinds the workspace alone cannot replay.
std::optional<ReplayRunner> builtInReplayRunner(EditOpKind kind, const MergeResourceSettings& settings);

// The refusal of the first "openA" or "openB" whose folder is no set folder (a folder holding none of the sub-folders a
// keyboard writes), naming its 1-based position; none when each is one. Only the folders' own entries are looked at.
std::optional<shell::UserError> firstJournalOpOfNoSetFolder(const std::vector<EditOp>& ops);

// One replay, step by step. Openings that read a set from disk are handed to the caller, who reads the set and its
// index wherever it likes (the screens use a worker) and passes them back; every other op runs in run(). The journal
// file is written once, when the replay object goes (the one that was replayed stays on disk until then).
class SessionReplay {
  public:
    // Checks every op first, and that each set folder an opening names is one: shell::UserError naming the first
    // refused op; nothing runs.
    SessionReplay(MergeWorkspace& workspace, std::vector<EditOp> ops, ReplayOptions options);
    ~SessionReplay();
    SessionReplay(const SessionReplay&) = delete;
    SessionReplay& operator=(const SessionReplay&) = delete;

    struct SetToRead {
        std::filesystem::path folder;
        bool setB = false;
    };
    // Runs ops until the end or a stop (the result as a source text with its values) or an opening that needs a set
    // read (setRead() goes on). An error of a step propagates; the steps before it stay applied.
    std::variant<shell::FailureText, SetToRead> run();
    // The set and index the last SetToRead asked for.
    void setRead(formats::SetDocument document, ResourceIndexPtr index);

    int stepsDone() const { return m_steps; }

  private:
    std::int64_t digestAfter(const MergeWorkspace::StepCheckpoint& before);

    MergeWorkspace& m_workspace;
    std::vector<EditOp> m_ops;
    ReplayOptions m_options;
    std::size_t m_next = 0;
    int m_steps = 0;
    std::optional<SetToRead> m_pending;
};

// The stop text of a step: "Rikthimi u ndal te hapi {n}: {@r}", the reason read in the same language.
shell::FailureText replayStopText(int step, const shell::FailureText& reason);
// The end text of a replay that ran through: how many steps came back.
shell::FailureText replayDoneText(int steps);

} // namespace brovane::merge

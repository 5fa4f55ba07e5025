// What a copy of styles from SET B into SET A would do, before it is done: every request planned in order on a
// working copy of SET A, with the user's answer for each style that would overwrite one (overwrite it, send it to a
// free slot instead, or leave it out). Nothing here changes a set; the dialog's widget only shows this state.
#pragma once

#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/style_copy_plan.h"
#include "app/merge/style_sound_usage.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::merge_screens {

enum class OverwriteChoice { overwrite, freeSlot, skip };

// The user's answers, keyed by (source bank key, source slot), in the order they were given. It never holds
// `overwrite`: choosing that removes the answer.
class OverwriteChoices {
  public:
    using Key = std::pair<std::string, int>;

    OverwriteChoice of(const std::string& sourceBank, int slot) const;
    void set(const std::string& sourceBank, int slot, OverwriteChoice choice);
    const std::vector<std::pair<Key, OverwriteChoice>>& entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }

  private:
    std::vector<std::pair<Key, OverwriteChoice>> m_entries;
};

struct CopyPreviewEntry {
    merge::StyleCopyRequest request; // as it will be carried out
    merge::StyleCopyPlan plan;
};

struct CopyPreview {
    std::vector<CopyPreviewEntry> entries; // in request order
    formats::SetDocument result;           // the working copy of SET A with every problem-free plan placed
};

// Plans every request in order on a working copy of SET A: skipped slots left out, styles sent to a free slot given
// the lowest slots of the target bank that are neither used nor planned, in plan order (a problem per request when
// too few are free), and each problem-free plan placed before the next request is planned. SET A and SET B must be
// open; std::logic_error otherwise.
CopyPreview computeCopyPreview(merge::MergeWorkspace& workspace, const std::vector<merge::StyleCopyRequest>& requests,
                               const OverwriteChoices& choices, const merge::MergeResourceSettings& settings = {});

// "S'ka mjaft slot-e të lira te {bank} për {n} stile".
inline constexpr std::string_view kTooFewFreeSlotsText = "S'ka mjaft slot-e të lira te {bank} për {n} stile";

// The counters over a preview.
struct CopyPreviewCounts {
    int copies = 0;     // items copied to an empty slot
    int overwrites = 0; // items overwriting a style whose source was not sent to a free slot
    int duplicates = 0; // skipped as identical to a style of SET A
    int conflicts = 0;  // the plans' warnings
    int errors = 0;     // the plans' problems
    int skipped = 0;    // sources the user left out
};

// One row of a section. Overwrite rows carry a drop-down, choice rows a "Ktheje" button; both name their source.
struct CopyPreviewRow {
    enum class Kind { text, overwrite, choice };
    Kind kind = Kind::text;
    std::string title;
    std::string subtitle;
    std::string sourceBank;
    int sourceSlot = -1;
    OverwriteChoice choice = OverwriteChoice::overwrite;
};

struct CopyPreviewSection {
    std::string key; // "errors", "overwrites", "conflicts", "copies", "duplicates", "resources", "notes"
    std::string title;
    int count = 0;
    bool openAtStart = false;
    std::vector<CopyPreviewRow> rows;
};

// The dialog "Parashikimi i kopjimit" without its widgets.
class CopyPreviewDialogState {
  public:
    CopyPreviewDialogState(merge::MergeWorkspace& workspace, std::vector<merge::StyleCopyRequest> requests,
                           merge::MergeResourceSettings settings = {});

    const OverwriteChoices& choices() const { return m_choices; }
    const CopyPreview& preview() const { return m_preview; }
    // Picking in an overwrite row's drop-down, or "Ktheje" (overwrite): the preview is planned again and the last
    // simulation's text dropped.
    void choose(const std::string& sourceBank, int slot, OverwriteChoice choice);

    CopyPreviewCounts counts() const;
    // The sections with a count above 0, in the dialog's order.
    std::vector<CopyPreviewSection> sections() const;
    // Items that would be written (copied or overwriting) over all plans: the n of "Zbato ({n})".
    int writtenCount() const;
    bool hasProblems() const;
    bool canApply() const;
    bool canSimulate() const;
    // What "Zbato" hands back: the requests of the preview, in order.
    std::vector<merge::StyleCopyRequest> acceptedRequests() const;

    bool simulating() const { return m_simulating; }
    const std::optional<std::string>& simulationText() const { return m_simulationText; }
    // The document a simulation saves and checks, or none when "Simulo" is disabled; marks the state simulating.
    std::optional<formats::SetDocument> startSimulation();
    // The text of the simulation started last; a simulation started before the choices changed is dropped.
    void finishSimulation(std::uint64_t generation, std::string text);
    std::uint64_t generation() const { return m_generation; }

  private:
    void recompute();

    merge::MergeWorkspace& m_workspace;
    std::vector<merge::StyleCopyRequest> m_requests;
    merge::MergeResourceSettings m_settings;
    OverwriteChoices m_choices;
    CopyPreview m_preview;
    bool m_simulating = false;
    std::optional<std::string> m_simulationText;
    std::uint64_t m_generation = 0;
};

} // namespace brovane::merge_screens

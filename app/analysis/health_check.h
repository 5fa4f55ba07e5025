// The Health Check page's model: the integrity report of SET A or SET B, shown only while the examined set is the
// one it was made for, and the clean-up of SET A (byte-identical duplicate styles and samples nothing refers to) as
// undoable, journalled steps of the workspace.
#pragma once

#include "app/analysis/integrity_report.h"
#include "app/formats/korf_types.h"
#include "app/merge/merge_workspace.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::analysis {

// A style whose content an earlier style of the set already has; the earlier one stays.
struct DuplicateStyle {
    std::string bank;
    int slot = 0; // the slot byte, 0-based
    std::string name;
    std::string keptBank;
    int keptSlot = 0;
    std::string keptName;

    // bank + "#" + slot: how the clean-up's selection knows it.
    std::string key() const { return bank + "#" + std::to_string(slot); }
};

// Banks in order, each bank's styles in slot order; equal names with other content are no duplicates, equal content
// in two banks is.
std::vector<DuplicateStyle> findDuplicateStyles(const formats::SetDocument& document);
// Lower-case hex SHA-256 over each entry's record byte 38, its chunk's length (big-endian u32) and the chunk.
std::string styleContentKey(const formats::KorfItem& style);
// The bank key without a final ".STY" (any case).
std::string bankLabel(const std::string& bankKey);
// "USER01/3 \"Pop\"": a style as the clean-up lists it.
std::string duplicateStyleLabel(const std::string& bank, int slot, const std::string& name);

// What the clean-up dialog offers and the user's choice in it.
struct CleanUpChoice {
    std::vector<DuplicateStyle> duplicates;
    std::set<std::string> selected; // keys of the duplicates to remove
    std::optional<merge::UnusedSampleCleanPlan> plan;
    bool removeSamples = false;

    // The samples' row shows: a plan was made and holds samples.
    bool offersSamples() const;
    // Their tick can change: the plan rewrites at least one sample file.
    bool samplesCanChange() const;
    void toggle(const std::string& key, bool on);
    void setRemoveSamples(bool on);
    // "Pastro" is enabled.
    bool canClean() const;
};

// What the page hears from its state.
enum class HealthCheckEvent { changed };

class HealthCheckPageState {
  public:
    // Asked with the offered clean-up; true when the user answers "Pastro". The choice is the user's to change.
    using CleanUpDialog = std::function<bool(CleanUpChoice&)>;

    HealthCheckPageState(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context);
    ~HealthCheckPageState();
    HealthCheckPageState(const HealthCheckPageState&) = delete;
    HealthCheckPageState& operator=(const HealthCheckPageState&) = delete;

    bool showSetA = true;
    std::optional<IntegrityReport> report;
    std::optional<std::string> reportKey;
    bool running = false;

    // The side, the examined document's identity, its style count and staged files, and its index's identity.
    std::string currentKey() const;
    // The report to show: the last one while the examined set is the one it was made for.
    const IntegrityReport* currentReport() const;
    const formats::SetDocument* document() const;
    void chooseSide(bool setA);

    bool canCheck() const;
    bool canClean() const;
    // "Kontrollo": the integrity report of the chosen side on the task runner.
    void runCheck();
    // "Pastro SET A": asks through the dialog, then removes what was chosen and checks again.
    void cleanSetA(const CleanUpDialog& dialog);

    [[nodiscard]] shell::Subscription subscribe(std::function<void(HealthCheckEvent)> listener)
    {
        return m_listeners.subscribe(std::move(listener));
    }

  private:
    void notify();

    std::shared_ptr<merge::MergeWorkspace> m_workspace;
    shell::PageContext& m_context;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    shell::Listeners<HealthCheckEvent> m_listeners;
};

} // namespace brovane::analysis

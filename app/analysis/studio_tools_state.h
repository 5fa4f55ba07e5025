// The state of the "Vex Studio" page: its tabs, the memory scan and the owner trace with their busy flags, status
// lines and results, and saving their reports. Results for a page that closed meanwhile are dropped.
#pragma once

#include "app/analysis/memory_optimizer.h"
#include "app/analysis/owner_trace.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"

#include <memory>
#include <optional>
#include <string>

namespace brovane::analysis {

enum class StudioTab { catalogue, ownerTrace, memory };

class StudioToolsState {
  public:
    explicit StudioToolsState(shell::PageContext& context);
    ~StudioToolsState();
    StudioToolsState(const StudioToolsState&) = delete;
    StudioToolsState& operator=(const StudioToolsState&) = delete;

    StudioTab tab = StudioTab::catalogue;
    std::optional<std::string> mySetPath;
    std::optional<std::string> otherSetPath;
    std::optional<OwnerTraceResult> ownerTraceResult;
    bool ownerTraceBusy = false;
    std::optional<std::string> ownerTraceStatus; // translated
    std::optional<MemoryScanResult> memoryResult;
    bool memoryBusy = false;
    std::optional<std::string> memoryStatus; // translated

    void selectTab(StudioTab next);

    // Asks for a set folder with the translated title; a set is always a folder.
    std::optional<std::string> pickSetFolder(const std::string& title);
    // "Analizo setin".
    void runMemoryScan();
    // "Seti im" and "Seti tjetër".
    void pickMySet();
    void pickOtherSet();
    bool canRunOwnerTrace() const { return !ownerTraceBusy && mySetPath && otherSetPath; }
    // "Krahaso".
    void runOwnerTraceFromPage();
    void saveMemoryReport();
    void saveOwnerTraceReport();

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_listeners.subscribe(std::move(listener));
    }

  private:
    // Writes the text to the chosen file; the outcome goes to the given status line.
    void saveReportAs(const std::string& suggestedName, const std::string& text, std::optional<std::string>& status);
    void notify() { m_listeners.notify(); }
    // The end of a tab's work: its result, or "Gabim: {e}" and none; nothing at all once the page has gone.
    template <class Result>
    void takeResult(const std::weak_ptr<bool>& alive, shell::TaskResult<Result>& done, std::optional<Result>& result,
                    std::optional<std::string>& status, bool& busy)
    {
        const auto living = alive.lock();
        if (!living || !*living)
            return;
        try {
            result = std::move(done.get());
            status.reset();
        }
        catch (const std::exception& error) {
            status = m_context.translate("Gabim: {e}", {{"e", error.what()}});
        }
        busy = false;
        notify();
    }

    shell::PageContext& m_context;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    shell::Listeners<> m_listeners;
};

// The last segment of a set path, trailing separators ignored.
std::string setFolderName(const std::string& path);

} // namespace brovane::analysis

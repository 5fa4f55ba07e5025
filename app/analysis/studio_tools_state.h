// The state of the "Vex Studio" page: its tabs, the memory scan and the owner trace with their busy flags, status
// lines and results, and saving their reports. Results for a page that closed meanwhile are dropped.
#pragma once

#include "app/analysis/memory_optimizer.h"
#include "app/analysis/owner_trace.h"
#include "app/analysis/sales_catalogue.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"

#include <memory>
#include <optional>
#include <string>

namespace brovane::analysis {

enum class StudioTab { catalogue, ownerTrace, memory };

// The catalogue job's process: it gets the arguments as one JSON document and hands back its output line by line;
// `ended` comes when it ends or cannot start, with a text when that was a failure. Stopping kills and reaps it, after
// which neither callback comes.
class CatalogueWorker {
  public:
    virtual ~CatalogueWorker() = default;
    virtual void start(const std::string& argumentsJson, std::function<void(const std::string& line)> line,
                       std::function<void(const std::optional<std::string>& failure)> ended) = 0;
    virtual void stop() = 0;
};
using CatalogueWorkerFactory = std::function<std::unique_ptr<CatalogueWorker>()>;

inline constexpr std::uint64_t kDemoBytesEstimate = 2867200; // 22.4 s at 32,000 frames of 4 bytes

class StudioToolsState {
  public:
    StudioToolsState(shell::PageContext& context, CatalogueWorkerFactory workers = {});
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

    // The sales catalogue tab.
    std::optional<std::string> catalogueSetPath;
    std::string catalogueKind;
    std::vector<CatalogueRow> catalogueRows;
    std::set<int> catalogueSelection;
    std::string catalogueFilter;
    bool catalogueBusy = false;
    long long catalogueStep = 0;
    long long catalogueTotal = 0;
    std::optional<std::string> catalogueStatus; // translated
    std::optional<std::string> catalogueHtmlPath;
    bool catalogueJobRunning() const { return m_worker != nullptr; }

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

    // "Zgjidh setin" of the catalogue tab.
    void openCatalogueSet();
    // The rows the filter shows, by position.
    std::vector<int> shownCatalogueRows() const;
    void setCatalogueFilter(std::string filter);
    void selectShownRows(bool selected);
    void toggleCatalogueRow(int row);
    // "{n} të zgjedhura · rreth {m}".
    std::string catalogueSelectionText() const;
    // The SoundFonts the demos may use and the settings file the job maps sounds with.
    std::vector<std::string> soundFontPaths;
    std::string settingsFile;
    // "Krijo katalogun".
    void createCatalogue();
    // "Ndal": the job is killed; what it wrote stays.
    void stopCatalogue();

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_listeners.subscribe(std::move(listener));
    }

  private:
    // Writes the text to the chosen file; the outcome goes to the given status line.
    void saveReportAs(const std::string& suggestedName, const std::string& text, std::optional<std::string>& status);
    void notify() { m_listeners.notify(); }
    void catalogueLine(const std::string& line);
    void catalogueEnded(const std::optional<std::string>& failure);
    void stopCatalogueWorker();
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
    CatalogueWorkerFactory m_workers;
    std::unique_ptr<CatalogueWorker> m_worker;
};

// The last segment of a set path, trailing separators ignored.
std::string setFolderName(const std::string& path);

} // namespace brovane::analysis

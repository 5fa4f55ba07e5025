#include "app/analysis/studio_tools_state.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace brovane::analysis {

StudioToolsState::StudioToolsState(shell::PageContext& context, CatalogueWorkerFactory workers)
    : m_context(context), m_workers(std::move(workers))
{
}

StudioToolsState::~StudioToolsState()
{
    *m_alive = false;
    stopCatalogueWorker();
}

void StudioToolsState::selectTab(StudioTab next)
{
    tab = next;
    notify();
}

std::optional<std::string> StudioToolsState::pickSetFolder(const std::string& title)
{
    return m_context.fileDialogs.pickFolder(m_context.translate(title));
}

void StudioToolsState::runMemoryScan()
{
    if (memoryBusy)
        return;
    const auto path = pickSetFolder("Zgjidh setin (.SET ose .KST)");
    if (!path)
        return;
    memoryBusy = true;
    memoryResult.reset();
    memoryStatus = m_context.translate("Po analizohet memoria e setit...");
    notify();
    std::weak_ptr<bool> alive = m_alive;
    shell::runTask<MemoryScanResult>(
        m_context.tasks, [path = *path](const shell::ProgressReport&) { return scanSetMemory(path); }, {},
        [this, alive](shell::TaskResult<MemoryScanResult> result) {
            takeResult(alive, result, memoryResult, memoryStatus, memoryBusy);
        });
}

void StudioToolsState::pickMySet()
{
    if (ownerTraceBusy)
        return;
    if (auto path = pickSetFolder("Zgjidh setin tënd")) {
        mySetPath = std::move(path);
        notify();
    }
}

void StudioToolsState::pickOtherSet()
{
    if (ownerTraceBusy)
        return;
    if (auto path = pickSetFolder("Zgjidh setin që do të kontrollosh")) {
        otherSetPath = std::move(path);
        notify();
    }
}

void StudioToolsState::runOwnerTraceFromPage()
{
    if (!canRunOwnerTrace())
        return;
    ownerTraceBusy = true;
    ownerTraceResult.reset();
    ownerTraceStatus =
        m_context.translate("Po krahasohen stilet, tingujt dhe samples... Setet e mëdha duan rreth një minutë.");
    notify();
    std::weak_ptr<bool> alive = m_alive;
    shell::runTask<OwnerTraceResult>(
        m_context.tasks,
        [mine = *mySetPath, other = *otherSetPath](const shell::ProgressReport&) { return runOwnerTrace(mine, other); },
        {},
        [this, alive](shell::TaskResult<OwnerTraceResult> result) {
            takeResult(alive, result, ownerTraceResult, ownerTraceStatus, ownerTraceBusy);
        });
}

void StudioToolsState::saveMemoryReport()
{
    if (memoryResult)
        saveReportAs("Memoria e setit.txt", memoryReportText(*memoryResult), memoryStatus);
}

void StudioToolsState::saveOwnerTraceReport()
{
    if (ownerTraceResult)
        saveReportAs("Gjurme pronari.txt", ownerTraceReportText(*ownerTraceResult), ownerTraceStatus);
}

void StudioToolsState::saveReportAs(const std::string& suggestedName, const std::string& text,
                                    std::optional<std::string>& status)
{
    const auto path = m_context.fileDialogs.saveFile(m_context.translate("Ruaj raportin"), suggestedName);
    if (!path)
        return;
    // A report that cannot be written says so rather than leaving the user to find no file.
    std::ofstream out(std::filesystem::path(*path), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out)
        status = m_context.translate("Gabim: {e}", {{"e", *path + ": " + std::strerror(errno)}});
    else
        status = m_context.translate("U ruajt {f}.", {{"f", *path}});
    notify();
}

void StudioToolsState::openCatalogueSet()
{
    if (catalogueBusy)
        return;
    const auto path = pickSetFolder("Zgjidh setin (.SET ose .KST)");
    if (!path)
        return;
    catalogueBusy = true;
    catalogueHtmlPath.reset();
    catalogueStatus = m_context.translate("Po lexohen stilet e setit...");
    notify();
    struct Read {
        std::string kind;
        std::vector<CatalogueRow> rows;
    };
    std::weak_ptr<bool> alive = m_alive;
    shell::runTask<Read>(
        m_context.tasks,
        [path = *path](const shell::ProgressReport&) {
            const CatalogueSet set = readCatalogueSet(path);
            return Read{set.kind, analysis::catalogueRows(set)};
        },
        {},
        [this, alive, path = *path](shell::TaskResult<Read> result) {
            const auto living = alive.lock();
            if (!living || !*living)
                return;
            try {
                Read& read = result.get();
                catalogueSetPath = path;
                catalogueKind = read.kind;
                catalogueRows = std::move(read.rows);
                catalogueSelection.clear();
                for (int i = 0; i < static_cast<int>(catalogueRows.size()); ++i)
                    catalogueSelection.insert(i);
                catalogueStatus =
                    m_context.translate("{n} stile. Zgjidh cilat do në katalog dhe shtyp Krijo katalogun.",
                                        {{"n", std::to_string(catalogueRows.size())}});
            }
            catch (const std::exception& error) {
                catalogueStatus = m_context.translate(
                    "Gabim: {e}", {{"e", shell::userErrorTextIn(m_context.translator.language(), error)}});
            }
            catalogueBusy = false;
            notify();
        });
}

std::vector<int> StudioToolsState::shownCatalogueRows() const
{
    const std::string filter = shell::lowerAscii(shell::trimmed(catalogueFilter));
    std::vector<int> shown;
    for (int i = 0; i < static_cast<int>(catalogueRows.size()); ++i) {
        const CatalogueRow& row = catalogueRows[static_cast<std::size_t>(i)];
        if (filter.empty() || shell::lowerAscii(row.name).find(filter) != std::string::npos ||
            shell::lowerAscii(row.bankLabel).find(filter) != std::string::npos)
            shown.push_back(i);
    }
    return shown;
}

void StudioToolsState::setCatalogueFilter(std::string filter)
{
    catalogueFilter = std::move(filter);
    notify();
}

void StudioToolsState::selectShownRows(bool selected)
{
    if (catalogueBusy)
        return;
    for (const int row : shownCatalogueRows()) {
        if (selected)
            catalogueSelection.insert(row);
        else
            catalogueSelection.erase(row);
    }
    notify();
}

void StudioToolsState::toggleCatalogueRow(int row)
{
    if (catalogueBusy)
        return;
    if (!catalogueSelection.erase(row))
        catalogueSelection.insert(row);
    notify();
}

std::string StudioToolsState::catalogueSelectionText() const
{
    return m_context.translate("{n} të zgjedhura · rreth {m}",
                               {{"n", std::to_string(catalogueSelection.size())},
                                {"m", shell::formatMemorySize(catalogueSelection.size() * kDemoBytesEstimate)}});
}

void StudioToolsState::createCatalogue()
{
    if (!catalogueSetPath || catalogueBusy)
        return;
    if (catalogueSelection.empty()) {
        catalogueStatus = m_context.translate("Zgjidh të paktën një stil.");
        notify();
        return;
    }
    const auto dest = m_context.fileDialogs.pickFolder(m_context.translate("Ku të ruhet katalogu?"));
    if (!dest)
        return;
    std::filesystem::path folder;
    try {
        folder = createCatalogueFolder(*dest, *catalogueSetPath, m_context.translator.language());
    }
    catch (const std::exception& error) {
        catalogueStatus =
            m_context.translate("Gabim: {e}", {{"e", shell::userErrorTextIn(m_context.translator.language(), error)}});
        notify();
        return;
    }
    catalogueBusy = true;
    catalogueStep = 0;
    catalogueTotal = static_cast<long long>(catalogueSelection.size());
    catalogueHtmlPath.reset();
    catalogueStatus = m_context.translate("Po krijohet katalogu...");
    m_worker = m_workers ? m_workers() : nullptr;
    if (!m_worker) {
        catalogueEnded(std::string("no catalogue worker"));
        return;
    }
    notify();
    const CatalogueJobArguments arguments{*catalogueSetPath,  folder.string(), soundFontPaths,
                                          catalogueSelection, settingsFile,    m_context.translator.language()};
    m_worker->start(
        catalogueJobArgumentsJson(arguments), [this](const std::string& line) { catalogueLine(line); },
        [this](const std::optional<std::string>& failure) { catalogueEnded(failure); });
}

void StudioToolsState::catalogueLine(const std::string& line)
{
    const auto record = parseCatalogueRecord(line);
    if (!record || !m_worker)
        return;
    if (record->kind == "total") {
        catalogueTotal = record->number;
    }
    else if (record->kind == "step") {
        catalogueStep = record->number;
        catalogueStatus = m_context.translate(
            "Demo {i} / {n}: {s}",
            {{"i", std::to_string(record->number)}, {"n", std::to_string(catalogueTotal)}, {"s", record->text}});
    }
    else if (record->kind == "end") {
        catalogueHtmlPath = record->text;
        catalogueBusy = false;
        catalogueStatus = m_context.translate("Katalogu u krijua me {n} demo audio: {f}",
                                              {{"n", std::to_string(record->number)}, {"f", record->text}});
        stopCatalogueWorker();
    }
    else if (record->kind == "error") {
        catalogueBusy = false;
        // The job words its errors in the page's language; only a refusal of its arguments comes as a source text.
        catalogueStatus = m_context.translate("Gabim: {e}", {{"e", m_context.translate(record->text)}});
        stopCatalogueWorker();
    }
    else {
        return;
    }
    notify();
}

void StudioToolsState::catalogueEnded(const std::optional<std::string>& failure)
{
    if (!catalogueBusy)
        return;
    // The job ended without its last record: it died on the way.
    stopCatalogueWorker();
    catalogueBusy = false;
    catalogueStatus =
        m_context.translate("Gabim: {e}", {{"e", failure.value_or("the catalogue job ended before it was done")}});
    notify();
}

void StudioToolsState::stopCatalogue()
{
    if (!m_worker)
        return;
    stopCatalogueWorker();
    catalogueBusy = false;
    catalogueStatus = m_context.translate("Krijimi i katalogut u ndal.");
    notify();
}

void StudioToolsState::stopCatalogueWorker()
{
    if (auto worker = std::move(m_worker))
        worker->stop();
}

std::string setFolderName(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    const auto slash = trimmed.find_last_of("/\\");
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

} // namespace brovane::analysis

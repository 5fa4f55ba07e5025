#include "app/analysis/studio_tools_state.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace brovane::analysis {

StudioToolsState::StudioToolsState(shell::PageContext& context) : m_context(context) {}

StudioToolsState::~StudioToolsState()
{
    *m_alive = false;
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

std::string setFolderName(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    const auto slash = trimmed.find_last_of("/\\");
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

} // namespace brovane::analysis

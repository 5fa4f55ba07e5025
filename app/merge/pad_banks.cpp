#include "app/merge/pad_banks.h"

#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <utility>

namespace brovane::merge {

namespace {

bool isPadFile(const std::string& path)
{
    return formats::pathKey(path).ends_with(".PAD");
}

} // namespace

std::optional<formats::KorfContainer> korfContainerOrNone(const std::optional<formats::SharedBytes>& bytes)
{
    if (!bytes)
        return std::nullopt;
    try {
        return formats::readKorfContainer(*bytes);
    }
    catch (const formats::KorgFormatException&) {
        return std::nullopt;
    }
}

PadBanks padBanksChecked(const formats::SetDocument& document)
{
    for (const auto& [path, bytes] : document.fileBytes)
        if (isPadFile(path) && bytes.size() > 0)
            formats::readKorfContainer(bytes); // throws with the reason
    return padBanks(document);
}

PadBankScan scanPadBanks(const formats::SetDocument& document)
{
    PadBankScan scan;
    std::set<std::string> seen;
    auto add = [&scan](const std::string& path, const std::optional<formats::SharedBytes>& bytes) {
        if (auto container = korfContainerOrNone(bytes))
            scan.banks.emplace(path, std::move(*container));
        else
            scan.unreadable.insert(formats::pathKey(path));
    };
    for (const auto& [path, bytes] : document.fileBytes) {
        if (!isPadFile(path) || !seen.insert(formats::pathKey(path)).second)
            continue;
        add(path, bytes);
    }
    for (const formats::SetFileRef& file : document.files) {
        if (!isPadFile(file.relativePath) || !seen.insert(formats::pathKey(file.relativePath)).second)
            continue;
        add(file.relativePath, formats::documentFileBytes(document, file.relativePath));
    }
    return scan;
}

PadBanks padBanks(const formats::SetDocument& document)
{
    return scanPadBanks(document).banks;
}

void copyPads(MergeWorkspace& workspace, const std::vector<PadPick>& picks, const PadBanks* banksB)
{
    if (const auto problems = copyPadsUnlessProblems(workspace, picks, banksB))
        throw std::logic_error(*problems);
}

std::optional<std::string> copyPadsUnlessProblems(MergeWorkspace& workspace, const std::vector<PadPick>& picks,
                                                  const PadBanks* banksB)
{
    const auto& setA = workspace.setA().document;
    const auto& setB = workspace.setB().document;
    if (!setA)
        throw std::logic_error("SET A nuk është hapur");
    // Staged .PAD files that do not parse count as unreadable too: rebuilding such a file from SET B's heads would
    // drop every Pad it holds.
    const PadBankScan scanA = scanPadBanks(*setA);
    const PadBanks ownB = banksB || !setB ? PadBanks{} : padBanks(*setB);
    const PadBanks& sourceB = banksB ? *banksB : ownB;
    const PadCopyPlan plan = planPadCopy(scanA.banks, sourceB, picks, setB.get(), scanA.unreadable);
    if (!plan.problems.empty()) {
        std::string text;
        for (const std::string& problem : plan.problems)
            text += (text.empty() ? "" : "; ") + problem;
        return text;
    }
    const auto files = plan.apply(scanA.banks, sourceB);
    std::vector<std::pair<std::string, int>> journalled;
    for (const PadPick& pick : picks)
        journalled.emplace_back(pick.file, pick.slot);
    workspace.change([&](UndoJournal& journal) { copyPadsStep(journal, plan, files); }, ops::pads(journalled));
    return std::nullopt;
}

PadCopyPlan previewPadCopy(const MergeWorkspace& workspace, const std::vector<PadPick>& picks)
{
    const auto& setA = workspace.setA().document;
    const auto& setB = workspace.setB().document;
    if (!setA)
        throw std::logic_error("SET A nuk është hapur");
    if (!setB)
        throw std::logic_error("SET B nuk është hapur");
    const PadBanks banksA = padBanksChecked(*setA);
    const PadBanks banksB = padBanksChecked(*setB);
    return planPadCopy(banksA, banksB, picks, setB.get());
}

} // namespace brovane::merge

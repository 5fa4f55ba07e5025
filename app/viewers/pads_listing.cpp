#include "app/viewers/pads_listing.h"

#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <filesystem>

namespace brovane::viewers {

namespace {

std::string fileNameOf(const std::string& path)
{
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

std::string PadEntry::name() const
{
    return item.entries.empty() ? std::string() : formats::korfRecordName(item.entries.front().record);
}

std::vector<PadEntry> listPads(const merge::PadBanks& banks)
{
    std::vector<PadEntry> pads;
    for (const auto& [file, container] : banks) {
        // A compact bank's Pads are listed read-only on their own (listCompactDirectoryPads): they are not copied.
        if (container.fromCompactDirectory)
            continue;
        for (const auto& item : container.items)
            if (merge::isPad(item))
                pads.push_back({file, item});
    }
    std::stable_sort(pads.begin(), pads.end(), [](const PadEntry& a, const PadEntry& b) {
        return a.bankFile != b.bankFile ? a.bankFile < b.bankFile : a.item.slot() < b.item.slot();
    });
    return pads;
}

std::string padSelectionKey(const PadEntry& pad)
{
    return shell::upperAscii(pad.bankFile) + "#" + std::to_string(pad.item.slot());
}

std::string padRowSubtitle(const PadEntry& pad)
{
    return fileNameOf(pad.bankFile) + " · " + std::to_string(pad.item.slot() + 1);
}

std::vector<CompactPadRow> listCompactDirectoryPads(const formats::SetDocument& document)
{
    std::vector<CompactPadRow> rows;
    if (!document.path)
        return rows;
    std::set<std::string> staged;
    for (const auto& [path, bytes] : document.fileBytes)
        staged.insert(formats::pathKey(path));
    for (const auto& file : document.files) {
        const std::string key = formats::pathKey(file.relativePath);
        if (!key.ends_with(".PAD") || staged.contains(key))
            continue;
        try {
            const formats::KorfListing listing =
                formats::readKorfListing(formats::readKorfFileBytes(*document.path / file.relativePath));
            if (listing.directoryKind != 0x0500)
                continue;
            for (const auto& entry : listing.entries)
                rows.push_back(
                    {file.relativePath, formats::korfRecordSlot(entry.record), formats::korfEntryName(entry)});
        }
        catch (const std::exception&) {
            // A compact bank that does not read is passed over: the Pads it may hold cannot be shown anyway.
        }
    }
    return rows;
}

std::vector<merge::PadPick> padPicks(const std::vector<const PadEntry*>& rows)
{
    std::vector<merge::PadPick> picks;
    for (const PadEntry* row : rows)
        picks.push_back({row->bankFile, row->item.slot()});
    return picks;
}

PadCopySummary padCopySummary(const merge::PadCopyPlan& plan)
{
    PadCopySummary summary;
    for (const auto& item : plan.items)
        (item.action == merge::PadCopyAction::skipIdentical ? summary.identical : summary.toWrite) += 1;
    summary.canCopy = plan.problems.empty() && summary.toWrite > 0;
    return summary;
}

} // namespace brovane::viewers

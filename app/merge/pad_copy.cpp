#include "app/merge/pad_copy.h"

#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/pad_layout.h"
#include "app/formats/set_folder.h"
#include "app/merge/element_listing.h"
#include "app/merge/set_relative_path.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace brovane::merge {

namespace {

const PadBanks::value_type* findBank(const PadBanks& banks, const std::string& path)
{
    const std::string key = formats::pathKey(path);
    for (const auto& bank : banks)
        if (formats::pathKey(bank.first) == key)
            return &bank;
    return nullptr;
}

std::string padName(const formats::KorfItem& pad)
{
    return pad.entries.empty() ? std::string() : formats::korfEntryName(pad.entries.front().record);
}

using shell::inQuotes;
using shell::joined;

std::string slotText(const std::string& file, int slot)
{
    return pathBaseName(file) + "/" + std::to_string(slot + 1);
}

bool sealedRecord(formats::ByteView record)
{
    return record.size() > 4 && formats::korfRecordCheckWordMatches(record);
}

} // namespace

bool isPad(const formats::KorfItem& item)
{
    return item.entries.size() == 1 && formats::korfRecordKind(item.entries.front().record) == formats::kPadRecordKind;
}

bool padsIdentical(const formats::KorfItem& a, const formats::KorfItem& b)
{
    return a.entries.size() == 1 && b.entries.size() == 1 && padName(a) == padName(b) &&
           a.entries.front().chunk == b.entries.front().chunk;
}

PadCopyPlan planPadCopy(const PadBanks& banksA, const PadBanks& banksB, const std::vector<PadPick>& picks,
                        const formats::SetDocument* setB, const std::set<std::string>& unreadable)
{
    PadCopyPlan plan;
    std::set<std::pair<std::string, int>> seen;
    for (const PadPick& pick : picks) {
        const auto* bankB = findBank(banksB, pick.file);
        const formats::KorfItem* picked = bankB ? bankB->second.itemAtSlot(pick.slot) : nullptr;
        if (picked == nullptr || !isPad(*picked)) {
            plan.problems.push_back("B " + pick.file + "/" + std::to_string(pick.slot + 1) + " nuk është pad");
            continue;
        }
        const std::string key = formats::pathKey(bankB->first);
        if (!seen.insert({key, pick.slot}).second)
            continue;
        if (unreadable.contains(key)) {
            plan.problems.push_back(pathBaseName(bankB->first) +
                                    " te A është në format që s'mund të shkruhet pa humbur Pads-et e tij; "
                                    "kopjimi u ndal");
            continue;
        }
        const auto* bankA = findBank(banksA, bankB->first);
        PadCopyItem item;
        item.file = bankA ? bankA->first : bankB->first;
        item.slot = pick.slot;
        item.pad = *picked;
        const formats::KorfItem* existing = bankA ? bankA->second.itemAtSlot(pick.slot) : nullptr;
        if (existing && padsIdentical(*existing, *picked)) {
            item.action = PadCopyAction::skipIdentical;
        }
        else if (existing) {
            item.action = PadCopyAction::overwrite;
            item.replacedName = padName(*existing);
            plan.overwrites.push_back(slotText(item.file, item.slot) + ": pad-i " + inQuotes(padName(*existing)) +
                                      " do të mbishkruhet nga " + inQuotes(padName(*picked)) + " (mund të zhbëhet)");
        }
        plan.items.push_back(std::move(item));
    }
    if (std::any_of(plan.items.begin(), plan.items.end(),
                    [](const PadCopyItem& item) { return item.action != PadCopyAction::skipIdentical; }))
        plan.notes.push_back("Pads kopjohen në të njëjtin skedar dhe slot si te B, me hyrjen dhe të dhënat të "
                             "pandryshuara. Pranimi në Pa Manager/Pa4X i një SET-i me Pads të kopjuara ende s'është "
                             "provuar.");
    if (setB) {
        const bool hasUserSounds =
            std::any_of(setB->files.begin(), setB->files.end(),
                        [](const formats::SetFileRef& file) { return formats::pathKey(file.folder) == "SOUND"; });
        if (hasUserSounds)
            plan.notes.push_back("B ka Sounds USER. Nëse një pad përdor Sound USER, ai nuk kopjohet bashkë me "
                                 "pad-in dhe te A mund të tingëllojë ndryshe.");
    }
    return plan;
}

std::map<std::string, formats::SharedBytes> PadCopyPlan::apply(const PadBanks& banksA, const PadBanks& banksB) const
{
    if (!problems.empty())
        throw std::logic_error("Plani ka probleme: " + joined(problems, "; "));
    std::vector<std::string> order;
    std::map<std::string, std::vector<const PadCopyItem*>> byFile;
    for (const PadCopyItem& item : items) {
        if (item.action == PadCopyAction::skipIdentical)
            continue;
        auto& group = byFile[item.file];
        if (group.empty())
            order.push_back(item.file);
        group.push_back(&item);
    }
    std::map<std::string, formats::SharedBytes> result;
    for (const std::string& file : order) {
        // The file's key becomes a path inside SET A: it must stay inside the set folder.
        if (!formats::confinedRelativePath(file))
            throw stagedPathOutsideError(file);
        const auto* bankA = findBank(banksA, file);
        const auto* bankB = findBank(banksB, file);
        const formats::KorfContainer& base = bankA ? bankA->second : bankB->second;
        formats::KorfContainer container;
        container.rootTag = base.rootTag;
        container.header = base.header;
        container.directoryHead = base.directoryHead;
        container.indexHead = base.indexHead;
        container.fromCompactDirectory = base.fromCompactDirectory;
        if (bankA)
            container.items = bankA->second.items;
        // A pad takes the number of the bank it lands in, as a style does: the keyboard reads each record's bank byte.
        const std::optional<int> number = bankNumberFor(container, file);
        for (const PadCopyItem* item : byFile[file])
            putStyleAtPlace(container, item->pad, number, item->slot);

        formats::SharedBytes bytes(container.encode());
        const formats::KorfContainer reread = formats::readKorfContainer(bytes);
        for (const PadCopyItem* item : byFile[file]) {
            const formats::KorfItem* found = reread.itemAtSlot(item->slot);
            if (found == nullptr || !padsIdentical(*found, item->pad) ||
                !sealedRecord(found->entries.front().record.view()))
                throw formats::KorgFormatException("Verifikimi i " + slotText(file, item->slot) + " dështoi",
                                                   {"re-read Pad entry", {}, file});
        }
        result[file] = std::move(bytes);
    }
    return result;
}

void copyPadsStep(UndoJournal& journal, const PadCopyPlan& plan,
                  const std::map<std::string, formats::SharedBytes>& files)
{
    const auto copied = std::count_if(plan.items.begin(), plan.items.end(), [](const PadCopyItem& item) {
        return item.action != PadCopyAction::skipIdentical;
    });
    journal.perform(StepLabel("Kopjim {n} pads", {{"n", std::to_string(copied)}}),
                    [&files](formats::SetDocument& document) {
                        for (const auto& [path, bytes] : files)
                            document.fileBytes[path] = bytes;
                    });
    for (const PadCopyItem& item : plan.items) {
        const std::string name = inQuotes(padName(item.pad));
        if (item.action == PadCopyAction::skipIdentical) {
            journal.addHistory("  " + shell::translate("anashkaluar pad-i {n} {t}: identik te A",
                                                       {{"n", name}, {"t", slotText(item.file, item.slot)}}));
        }
        else {
            shell::TextParams params{{"n", name}, {"t", slotText(item.file, item.slot)}};
            if (item.replacedName)
                params.push_back({"o", inQuotes(*item.replacedName)});
            journal.addHistory(
                "  " +
                shell::translate(item.replacedName ? "pad-i {n} → {t} (mbishkroi {o})" : "pad-i {n} → {t}", params));
        }
    }
}

} // namespace brovane::merge

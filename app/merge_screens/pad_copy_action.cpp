#include "app/merge_screens/pad_copy_action.h"

#include "app/formats/bank_tables.h"
#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/merge/pad_banks.h"
#include "app/merge/pad_content.h"
#include "app/merge/sound_copy.h"
#include "app/merge_screens/set_element_lists.h"
#include "app/shell/translate.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <variant>

namespace brovane::merge_screens {

namespace {

formats::KorfItem* padAt(merge::PadBanks& banks, const merge::PadPick& pick)
{
    const std::string key = formats::pathKey(pick.file);
    for (auto& [path, bank] : banks)
        if (formats::pathKey(path) == key) {
            formats::KorfItem* item = bank.itemAtSlot(pick.slot);
            return item && merge::isPad(*item) ? item : nullptr;
        }
    return nullptr;
}

// A pad that does not read calls no Sound.
std::optional<formats::SoundAddress> padSound(const formats::KorfItem& pad)
{
    try {
        const formats::SharedBytes payload = formats::storedChunkPayload(pad.entries.front());
        const auto chunks = formats::readChunkSequence(payload.view(), 0, payload.size());
        return chunks.empty() ? std::nullopt : merge::pa4xPadSoundAddress(chunks.front());
    }
    catch (const formats::KorgFormatException&) {
        return std::nullopt;
    }
}

std::string padsCopiedText(std::size_t count)
{
    return shell::translate("{n} Pads u kopjuan.", {{"n", std::to_string(count)}});
}

} // namespace

std::string copyPadsFromB(merge::MergeWorkspace& workspace, const std::vector<merge::PadPick>& picks)
{
    const auto& setB = workspace.setB().document;
    merge::PadBanks banksB = setB ? merge::padBanks(*setB) : merge::PadBanks{};
    // The USER Sounds of SET B that the picked pads call, each once, in pick order.
    std::vector<std::array<int, 2>> addresses;
    if (const merge::ResourceIndexPtr& indexB = workspace.setB().index) {
        const auto& byAddress = indexB->userSoundsByAddress();
        for (const merge::PadPick& pick : picks) {
            const formats::KorfItem* pad = padAt(banksB, pick);
            const auto sound = pad ? padSound(*pad) : std::nullopt;
            const auto found = sound ? byAddress.find(*sound) : byAddress.end();
            if (found == byAddress.end())
                continue;
            const std::array<int, 2> address = {found->second->bank(), found->second->slot()};
            if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
                addresses.push_back(address);
        }
    }
    if (addresses.empty()) {
        merge::copyPads(workspace, picks, &banksB);
        return padsCopiedText(picks.size());
    }
    auto planned = merge::planSoundCopyFromB(workspace, addresses);
    if (const auto* text = std::get_if<std::string>(&planned)) {
        merge::copyPads(workspace, picks, &banksB);
        return shell::translate(*text);
    }
    const merge::SoundCopyPlan& soundPlan = std::get<merge::SoundCopyPlan>(planned);
    // Built before anything changes: a failure here leaves SET A untouched.
    const auto soundFiles = merge::buildSoundCopyFiles(workspace, soundPlan);
    const auto changes = merge::soundAddressChanges(soundPlan.resources);
    for (const merge::PadPick& pick : picks)
        if (formats::KorfItem* pad = padAt(banksB, pick))
            *pad = merge::remapPa4xPadSounds(*pad, changes);
    merge::copyPads(workspace, picks, &banksB);
    merge::commitSoundCopy(workspace, soundPlan, soundFiles, addresses);
    return padsCopiedText(picks.size());
}

std::string copySoundsIntoBank(merge::MergeWorkspace& workspace, std::vector<ChosenSound> chosen,
                               const std::optional<std::string>& targetFile, std::optional<int> startSlot)
{
    std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.slot < b.slot; });
    const std::optional<int> targetBank = targetFile ? formats::userPcgBank(*targetFile) : std::nullopt;
    const std::string targetKey = targetFile ? formats::pathKey(merge::pathBaseName(*targetFile)) : std::string();
    merge::SoundPlacementMap placement;
    int otherKind = 0;
    if (targetBank) {
        const int bankNumber = *targetBank;
        const bool drumBank = formats::isDrumKitBank(bankNumber);
        for (std::size_t j = 0; j < chosen.size(); ++j) {
            const ChosenSound& row = chosen[j];
            if (formats::pathKey(merge::pathBaseName(row.label)) == targetKey && !startSlot)
                continue;
            if (formats::isDrumKitBank(row.bank) != drumBank) {
                ++otherKind;
                continue;
            }
            merge::SoundPlacement place;
            place.bank = bankNumber;
            if (startSlot)
                place.slot = *startSlot + static_cast<int>(j);
            placement[{row.bank, row.slot}] = place;
        }
    }
    std::vector<std::array<int, 2>> addresses;
    for (const ChosenSound& row : chosen)
        addresses.push_back({row.bank, row.slot});
    if (const auto text = merge::copySoundsFromB(workspace, addresses, placement))
        return shell::translate(*text);
    std::string outcome = shell::translate("{n} Sounds / Drum Kits u kopjuan me multisamples dhe samples.",
                                           {{"n", std::to_string(chosen.size())}});
    if (otherKind > 0)
        outcome += " " + shell::translate("{n} mbetën te banka e vet: Drum Kit-et shkojnë vetëm te USERDK dhe Sounds "
                                          "vetëm te USER.",
                                          {{"n", std::to_string(otherKind)}});
    return outcome;
}

} // namespace brovane::merge_screens

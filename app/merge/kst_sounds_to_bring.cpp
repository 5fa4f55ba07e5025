/*
 * Gathers the Sounds a copy has to take along, first by bank and slot pair, then by the addresses
 * found in the keyboard set archives. Both passes go through one filter, so the first find fixes a
 * Sound's place in the result. The pointers refer to entries held by the index, which must outlive
 * them.
 */
#include "app/merge/kst_sounds_to_bring.h"

#include "app/formats/kst_archive.h"
#include "app/merge/kst_style_copy.h"

#include <set>

namespace brovane::merge {

std::vector<const SoundEntry*> soundsForAddresses(const ResourceIndex& index,
                                                  const std::vector<std::pair<int, int>>& slots,
                                                  const std::vector<SharedBytes>& keyboardSets)
{
    std::vector<const SoundEntry*> found;
    std::set<const SoundEntry*> seen;
    auto add = [&](const SoundEntry* sound) {
        if (sound != nullptr && seen.insert(sound).second)
            found.push_back(sound);
    };
    for (const auto& [bank, slot] : slots)
        for (const SoundEntry& sound : index.sounds)
            if (sound.bank() == bank && sound.slot() == slot)
                add(&sound);
    if (keyboardSets.empty())
        return found;
    const auto& byAddress = index.userSoundsByAddress();
    for (const SharedBytes& bytes : keyboardSets) {
        std::set<SoundAddress> addresses;
        collectKstSoundAddresses(formats::parseKstArchive(bytes), addresses);
        // An address without a USER Sound in the index is passed over without an error.
        for (const SoundAddress& address : addresses)
            if (const auto hit = byAddress.find(address); hit != byAddress.end())
                add(hit->second);
    }
    return found;
}

} // namespace brovane::merge

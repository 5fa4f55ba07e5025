/*
 * Swaps the data of one drum kit in a bank held in memory and returns the rebuilt bank's bytes.
 * The bank is read as a flat listing, which finds the kit, and as a container, which is refilled
 * from that listing and encoded. The result is then read back and compared with the listing, so a
 * mismatch throws instead of returning bytes.
 */
#include "app/merge/drum_kit_edit.h"

#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/merge/sound_replace.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::merge {

namespace {

using formats::KorfEntry;

bool sameBankAndSlot(const KorfEntry& entry, int bank, int slot)
{
    return formats::korfRecordBank(entry.record) == bank && formats::korfRecordSlot(entry.record) == slot;
}

} // namespace

formats::ByteVector replaceDrumKitData(const formats::SharedBytes& bankBytes, const formats::SoundEntry& drumKit,
                                       formats::ByteView data)
{
    const formats::KorfListing listing = formats::readKorfListing(bankBytes);
    const int bank = formats::korfRecordBank(drumKit.entry.record);
    const int slot = formats::korfRecordSlot(drumKit.entry.record);

    // The bank's own heads and form; the entries one per item in listing order, so nothing is re-sorted.
    formats::KorfContainer container = formats::readKorfContainer(bankBytes);
    container.items.clear();
    // Runs parallel to listing.entries, so the read-back loop knows by index which entries were
    // meant to change.
    std::vector<bool> replaced;
    replaced.reserve(listing.entries.size());
    for (const KorfEntry& entry : listing.entries) {
        // Bank and slot decide the match, not the name; if several entries share them, each one
        // gets the new data.
        const bool hit = sameBankAndSlot(entry, bank, slot);
        replaced.push_back(hit);
        container.items.push_back(formats::KorfItem{
            {hit ? KorfEntry{entry.record, formats::SharedBytes(formats::packKorfChunk(entry, data))} : entry}});
    }
    if (std::find(replaced.begin(), replaced.end(), true) == replaced.end())
        throw std::runtime_error("Drum Kit \"" + drumKit.name() + "\" nuk gjendet te banka " + drumKit.path);
    formats::ByteVector out = container.encodeRebuilt();

    const formats::KorfListing again = formats::readKorfListing(formats::SharedBytes::copyOf(out));
    bool same = again.directoryKind == listing.directoryKind && again.entries.size() == listing.entries.size();
    // The count was compared first, so again.entries[i] stays in range.
    for (std::size_t i = 0; same && i < listing.entries.size(); ++i) {
        const KorfEntry& before = listing.entries[i];
        const KorfEntry& after = again.entries[i];
        // Records must match byte for byte, replaced or not. A replaced chunk is compared by its
        // payload, as its stored form may be compressed, and must stay compressed or uncompressed
        // as before; other chunks must be identical.
        same = formats::bytesEqual(after.record.view(), before.record.view()) &&
               (replaced[i] ? formats::bytesEqual(formats::chunkPayload(after), data) &&
                                  formats::isCompressedKorfEntry(after) == formats::isCompressedKorfEntry(before)
                            : formats::bytesEqual(after.chunk.view(), before.chunk.view()));
    }
    if (!same)
        throw formats::KorgFormatException(std::string(kBankReadBackMismatch));
    return out;
}

} // namespace brovane::merge

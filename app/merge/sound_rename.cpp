/*
 * Renames one Sound by listing the bank's entries, rebuilding the container with the new name in
 * the matching record, and encoding it. The result is then parsed again and compared entry by
 * entry with the first listing. The new bytes are returned only if that comparison holds; the
 * input buffer is not modified.
 */
#include "app/merge/sound_rename.h"

#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"

namespace brovane::merge {

namespace {

bool samePlace(const formats::KorfEntry& entry, int bank, int slot)
{
    return formats::korfRecordBank(entry.record.view()) == bank && formats::korfRecordSlot(entry.record.view()) == slot;
}

bool sameBytes(const formats::SharedBytes& a, const formats::SharedBytes& b)
{
    const formats::ByteView x = a.view();
    const formats::ByteView y = b.view();
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
}

} // namespace

formats::ByteVector renameBankVerified(const formats::SharedBytes& bankFile, const formats::SoundEntry& sound,
                                       std::string_view name)
{
    const formats::KorfListing before = formats::readKorfListing(bankFile);
    // Taken from the Sound's raw record, the same source samePlace reads for the bank's entries,
    // so both sides compare like with like.
    const int bank = formats::korfRecordBank(sound.entry.record.view());
    const int slot = formats::korfRecordSlot(sound.entry.record.view());

    // The bank's own heads and directory form stay; one item per entry keeps the listing's order, which a re-sort by
    // slot would change.
    formats::KorfContainer rebuilt = formats::readKorfContainer(bankFile);
    rebuilt.items.clear();
    for (const formats::KorfEntry& entry : before.entries)
        rebuilt.items.push_back({{samePlace(entry, bank, slot) ? entry.withName(name) : entry}});
    formats::ByteVector bytes = rebuilt.encodeRebuilt();

    const formats::KorfListing after = formats::readKorfListing(formats::SharedBytes(bytes));
    bool matches = after.directoryKind == before.directoryKind && after.entries.size() == before.entries.size();
    // Must end at exactly 1. It stays 0 when the bank has no entry at that place, and reaches 2
    // when two entries share it, as both were renamed above; either case is refused.
    int renamed = 0;
    for (std::size_t i = 0; matches && i < after.entries.size(); ++i) {
        const formats::KorfEntry& now = after.entries[i];
        if (samePlace(now, bank, slot)) {
            ++renamed;
            // The name is compared as read back, so one that the record cannot hold unchanged is
            // refused. The chunk is compared with the caller's Sound, not with the old listing, so
            // a Sound taken from other bank contents is refused too.
            matches = formats::korfEntryName(now) == name && sameBytes(now.chunk, sound.entry.chunk);
        }
        else {
            matches = sameBytes(now.record, before.entries[i].record) && sameBytes(now.chunk, before.entries[i].chunk);
        }
    }
    if (!matches || renamed != 1)
        throw formats::KorgFormatException(std::string(kRenameReadBackText));
    return bytes;
}

} // namespace brovane::merge

/*
 * Moves one entry between bank files, or swaps it with the entry already at the destination,
 * working on parsed copies of the bytes. The moving function parses the banks, checks their
 * records, rewrites bank and slot in the entries that change place, rebuilds the files and reads
 * the results back. Three paths lead through it: a destination that does not exist yet, a move
 * within one file, and a move between two existing files. Nothing is written to disk here and no
 * state is kept between calls; refusals and failures leave as exceptions before the changes are
 * returned.
 */
#include "app/merge/keyboard_set_move.h"

#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/merge/element_listing.h"

#include <stdexcept>

namespace brovane::merge {

using formats::ByteVector;
using formats::KorfEntry;
using formats::KorgFormatException;
using formats::SharedBytes;

namespace {

std::string quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

// Gives the first match in file order, null when the slot is free. The pointer refers into the
// vector, and callers later tell entries apart by address, so the vector must stay alive and
// unmodified.
const KorfEntry* entryAtSlot(const std::vector<KorfEntry>& entries, int slot)
{
    for (const KorfEntry& entry : entries)
        if (formats::korfRecordSlot(entry.record) == slot)
            return &entry;
    return nullptr;
}

// Runs before records are rewritten, because resealing a damaged long record would give it a
// matching check word and hide the damage.
void requireVerified(const std::vector<KorfEntry>& entries)
{
    for (const KorfEntry& entry : entries)
        if (!entryRecordVerifies(entry.record))
            throw KorgFormatException(quoted(formats::korfEntryName(entry)) +
                                      ": hyrja nuk verifikohet; nuk zhvendoset");
}

// Only the record changes; the chunk is carried over as it is, which is why a later read-back can
// compare it with the original entry.
KorfEntry reslotted(const KorfEntry& entry, int bank, int slot)
{
    return {SharedBytes(reslotEntry(entry, bank, slot)), entry.chunk};
}

SharedBytes rebuilt(const SharedBytes& templateBank, const std::vector<KorfEntry>& entries)
{
    std::vector<std::pair<SharedBytes, SharedBytes>> pairs;
    pairs.reserve(entries.size());
    for (const KorfEntry& entry : entries)
        pairs.emplace_back(entry.record, entry.chunk);
    return SharedBytes(rebuildBankFile(templateBank, pairs));
}

// Slots count from 0 in the code and from 1 in messages, so slot 0 is reported as 1. The error is
// returned for the caller to throw.
std::logic_error emptySlot(const std::string& file, int slot)
{
    return std::logic_error(pathBaseName(file) + "/" + std::to_string(slot + 1) + " është bosh");
}

} // namespace

std::optional<int> keyboardSetBankOfFile(std::string_view path)
{
    const std::string base = formats::pathKey(pathBaseName(path));
    // The length test comes first so that the two digit positions exist; with prefix and suffix
    // fixed, exactly two characters are left to check.
    if (base.size() != 10 || !base.starts_with("USER") || !base.ends_with(".PRF"))
        return std::nullopt;
    const char tens = base[4];
    const char ones = base[5];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9')
        return std::nullopt;
    const int number = (tens - '0') * 10 + (ones - '0');
    if (number < 1 || number > 11)
        return std::nullopt;
    // USER07.PRF gives 17; USER00 and USER12 were refused above.
    return 10 + number;
}

bool keepsKeyboardSetBankNumber(std::string_view from, std::string_view to)
{
    const std::optional<int> number = keyboardSetBankOfFile(from);
    // From USER03.PRF, a name giving 14 or no number at all compares unequal to 13 and is refused.
    return !number || keyboardSetBankOfFile(to) == number;
}

bool entryRecordVerifies(formats::ByteView record)
{
    if (record.size() == formats::kCompactRecordSize)
        return true;
    // A shorter record must not reach the check word and checksum readers below.
    if (record.size() <= 4)
        return false;
    // The low 5 bits take no part in the comparison: a check word ending in 0x7F is compared as
    // one ending in 0x60.
    return (formats::korfRecordCheckWord(record) & ~std::uint32_t{0x1F}) == formats::korfRecordChecksum(record);
}

ByteVector reslotEntry(const KorfEntry& entry, int bank, int slot)
{
    // The casts keep the low 8 bits, so 256 would become 0; bank and slot must already fit a byte.
    if (formats::isCompactKorfRecord(entry.record))
        return formats::makeCompactKorfRecord(entry, static_cast<std::uint8_t>(bank), static_cast<std::uint8_t>(slot));
    return formats::patchKorfRecord(entry.record, static_cast<std::uint8_t>(bank), static_cast<std::uint8_t>(slot));
}

ByteVector rebuildBankFile(const SharedBytes& templateBank,
                           const std::vector<std::pair<SharedBytes, SharedBytes>>& entries)
{
    formats::KorfContainer container = formats::readKorfContainer(templateBank);
    if (container.fromCompactDirectory)
        return formats::newKorfBank(entries);
    // The old items go, while the rest of the parsed container stays and is encoded around the new
    // ones.
    container.items.clear();
    container.items.reserve(entries.size());
    for (const auto& [record, chunk] : entries)
        container.items.push_back(formats::KorfItem{{KorfEntry{record, chunk}}});
    container.fromCompactDirectory = false;
    return container.encodeRebuilt();
}

SharedBytes verifyBankEntries(const SharedBytes& bank, const std::vector<std::pair<int, KorfEntry>>& expected)
{
    const formats::KorfListing listing = formats::readKorfListing(bank);
    // The expected entry may be the one from before the move: its own bank and slot are not
    // compared, just its name and chunk against what now sits at the given slot.
    for (const auto& [slot, want] : expected) {
        const std::string name = formats::korfEntryName(want);
        const KorfEntry* found = nullptr;
        int holders = 0;
        for (const KorfEntry& entry : listing.entries)
            if (formats::korfRecordSlot(entry.record) == slot) {
                ++holders;
                found = &entry;
            }
        // The holder count is tested first, since with no holder the pointer is still null. Two
        // entries on one slot fail here too.
        if (holders != 1 || formats::korfEntryName(*found) != name || !formats::bytesEqual(found->chunk, want.chunk))
            throw KorgFormatException("Verifikimi i " + quoted(name) + " në vendin " + std::to_string(slot + 1) +
                                      " dështoi");
        if (!entryRecordVerifies(found->record))
            throw KorgFormatException("Kontrolli i " + quoted(name) + " dështoi");
    }
    return bank;
}

FileChanges moveKeyboardSetEntry(const std::string& file, const SharedBytes& fileBytes, int slot,
                                 const std::string& toFile, const std::optional<SharedBytes>& toFileBytes, int toSlot)
{
    if (toSlot < 0 || toSlot > kLastKeyboardSetSlot)
        throw std::out_of_range("Vendi " + std::to_string(toSlot) + " është jashtë intervalit 0..127");
    const bool sameFile = formats::pathKey(file) == formats::pathKey(toFile);
    const formats::KorfListing source = formats::readKorfListing(fileBytes);
    const KorfEntry* moved = entryAtSlot(source.entries, slot);

    if (!toFileBytes) {
        // A new bank has no records to take a bank number from, so the file name must supply it.
        const auto bank = keyboardSetBankOfFile(toFile);
        if (!bank)
            throw std::logic_error(pathBaseName(toFile) + " nuk është bankë Keyboard Set e organos");
        if (moved == nullptr)
            throw emptySlot(file, slot);
        // Refuses a new file whose number is already used by a record of the source, such as 13
        // for USER03.PRF.
        for (const KorfEntry& entry : source.entries)
            if (formats::korfRecordBank(entry.record) == *bank)
                throw std::logic_error(pathBaseName(file) + " ka numrin e bankës " + pathBaseName(toFile));
        requireVerified(source.entries);

        const KorfEntry placed = reslotted(*moved, *bank, toSlot);
        const SharedBytes created = verifyBankEntries(rebuilt(fileBytes, {placed}), {{toSlot, *moved}});
        // This second reading covers what the check above leaves open: that the file holds one
        // entry in total and that its record carries the new bank number.
        const formats::KorfListing check = formats::readKorfListing(created);
        if (check.entries.size() != 1 || formats::korfRecordBank(check.entries.front().record) != *bank)
            throw KorgFormatException("Banka e re nuk u rilexua njësoj");

        std::vector<KorfEntry> kept;
        for (const KorfEntry& entry : source.entries)
            if (&entry != moved)
                kept.push_back(entry);
        FileChanges changes;
        // When the moved entry was the last one, the source file is deleted instead of being left
        // as an empty bank.
        changes.emplace_back(file, kept.empty() ? std::nullopt : std::optional(rebuilt(fileBytes, kept)));
        changes.emplace_back(toFile, created);
        return changes;
    }

    const formats::KorfListing targetRead = sameFile ? formats::KorfListing{} : formats::readKorfListing(*toFileBytes);
    // Within one file the target must be the same listing object, not a second parse, or the
    // address comparisons with the moved entry would never match.
    const formats::KorfListing& target = sameFile ? source : targetRead;
    if (moved == nullptr)
        throw emptySlot(file, slot);
    // The first target entry supplies both the record format and the bank number below, so an
    // empty target cannot be used.
    if (target.entries.empty())
        throw std::logic_error(pathBaseName(toFile) + " është bosh");
    if (formats::isCompactKorfRecord(target.entries.front().record) != formats::isCompactKorfRecord(moved->record))
        throw std::logic_error(pathBaseName(file) + " dhe " + pathBaseName(toFile) + " kanë format të ndryshëm");
    requireVerified(source.entries);
    requireVerified(target.entries);

    const KorfEntry* occupant = nullptr;
    for (const KorfEntry& entry : target.entries)
        if (&entry != moved && formats::korfRecordSlot(entry.record) == toSlot) {
            occupant = &entry;
            break;
        }
    const int sourceBank = formats::korfRecordBank(moved->record);
    const int targetBank = formats::korfRecordBank(target.entries.front().record);

    if (sameFile) {
        // Tested after the record checks, so a damaged bank is refused even when the entry stays
        // where it is.
        if (slot == toSlot)
            return {};
        std::vector<KorfEntry> entries;
        // Entries keep their order in the file. Moving slot 4 to an occupied slot 9 writes 9 into
        // the first record and 4 into the other.
        for (const KorfEntry& entry : source.entries) {
            if (&entry == moved)
                entries.push_back(reslotted(entry, targetBank, toSlot));
            else if (&entry == occupant)
                entries.push_back(reslotted(entry, sourceBank, slot));
            else
                entries.push_back(entry);
        }
        std::vector<std::pair<int, KorfEntry>> expected{{toSlot, *moved}};
        if (occupant != nullptr)
            expected.emplace_back(slot, *occupant);
        return {{file, verifyBankEntries(rebuilt(fileBytes, entries), expected)}};
    }

    std::vector<KorfEntry> sourceEntries;
    for (const KorfEntry& entry : source.entries)
        if (&entry != moved)
            sourceEntries.push_back(entry);
    // The displaced entry takes the slot the moved one left, with the source's bank number, so a
    // move onto an occupied slot loses nothing.
    if (occupant != nullptr)
        sourceEntries.push_back(reslotted(*occupant, sourceBank, slot));
    std::vector<KorfEntry> targetEntries;
    for (const KorfEntry& entry : target.entries)
        if (&entry != occupant)
            targetEntries.push_back(entry);
    targetEntries.push_back(reslotted(*moved, targetBank, toSlot));

    std::optional<SharedBytes> sourceOut;
    // Stays none, meaning deletion, when the moved entry was alone and nothing came back in
    // exchange.
    if (!sourceEntries.empty()) {
        sourceOut = rebuilt(fileBytes, sourceEntries);
        if (occupant != nullptr)
            verifyBankEntries(*sourceOut, {{slot, *occupant}});
    }
    const SharedBytes targetOut = verifyBankEntries(rebuilt(*toFileBytes, targetEntries), {{toSlot, *moved}});
    return {{file, sourceOut}, {toFile, targetOut}};
}

} // namespace brovane::merge

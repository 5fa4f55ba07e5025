// Fuzz cases of the Korg container readers, shared by the libFuzzer entries and the test that replays the seeds.
#pragma once

#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/oc31.h"

#include <cstddef>
#include <cstdint>

namespace brovane::formats {

namespace fuzzdetail {

// Decodes a stored body unless it declares more than the fuzz run should spend memory on.
inline void touchPayload(const KorfEntry& entry)
{
    const SharedBytes body = storedChunkBody(entry);
    if (isOc31Block(body) && readLe32(body.data() + 4) > (4u << 20)) {
        return;
    }
    try {
        (void)storedChunkPayload(entry);
    }
    catch (const KorgFormatException&) {
    }
}

} // namespace fuzzdetail

// True when the bytes either list, with every record helper safe on the records, or are refused with the format
// error.
inline bool korfListingFuzzCase(const std::uint8_t* data, std::size_t size)
{
    const SharedBytes bytes = SharedBytes::copyOf(ByteView(data, size));
    KorfListing listing;
    try {
        listing = readKorfListing(bytes);
    }
    catch (const KorgFormatException&) {
        return true;
    }
    for (const auto& entry : listing.entries) {
        const ByteView record = entry.record;
        const bool compact = listing.directoryKind == kCompactDirectory;
        if (compact != isCompactKorfRecord(record) || compact == hasKorfCheckWord(record)) {
            return false;
        }
        if (entry.chunk.size() < 8 || korfRecordSlot(record) < 0 || korfRecordKind(record) < 0) {
            return false;
        }
        (void)korfEntryName(record);
        const ByteVector sealed = resealKorfRecord(record);
        if (sealed.size() != record.size() || (!compact && !korfRecordCheckWordMatches(sealed))) {
            return false;
        }
        const ByteVector renamed = renameKorfRecord(record, "Fuzz name");
        if (korfEntryName(renamed) != "Fuzz name" || korfRecordSlot(renamed) != korfRecordSlot(record)) {
            return false;
        }
        fuzzdetail::touchPayload(entry);
    }
    return true;
}

// True when the bytes either read as a container that writes back to the same bytes and rebuilds to a file that
// reads again the same, or are refused with the format error.
inline bool korfContainerFuzzCase(const std::uint8_t* data, std::size_t size)
{
    const SharedBytes bytes = SharedBytes::copyOf(ByteView(data, size));
    KorfContainer container;
    try {
        container = readKorfContainer(bytes);
    }
    catch (const KorgFormatException&) {
        return true;
    }
    if (!bytesEqual(container.encode(), bytes)) {
        return false;
    }
    try {
        const ByteVector rebuilt = container.encodeRebuilt();
        const KorfContainer again = readKorfContainer(SharedBytes(rebuilt));
        if (again.encodeRebuilt() != rebuilt || again.items.size() != container.items.size()) {
            return false;
        }
        const ByteVector compact = container.encodeCompact();
        const KorfListing listing = readKorfListing(SharedBytes(compact));
        if (listing.directoryKind != kCompactDirectory || !listing.indexMatches) {
            return false;
        }
        // An edit of the first item is written and read back.
        if (!container.items.empty()) {
            KorfEntry& first = container.items.front().entries.front();
            first = first.withName("Edited").withSlot(static_cast<std::uint8_t>(container.items.front().slot()));
            const KorfContainer edited = readKorfContainer(SharedBytes(container.encode()));
            if (korfEntryName(edited.items.front().entries.front()) != "Edited") {
                return false;
            }
        }
    }
    catch (const KorgFormatException&) {
        return false; // what the writer builds must read
    }
    for (const auto& item : container.items) {
        for (const auto& entry : item.entries) {
            fuzzdetail::touchPayload(entry);
        }
    }
    return true;
}

} // namespace brovane::formats

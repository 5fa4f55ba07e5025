#pragma once
// The entries and items of a Korg bank file and the container that holds them, as read (korf_container.h reads,
// lists and writes them): what a header needs to hold a bank or its items.
#include "app/formats/bytes.h"
#include "app/formats/korf_record.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace brovane::formats {

inline constexpr std::uint16_t kCompactDirectory = 0x0500;
inline constexpr std::uint16_t kLongDirectory = 0x0501;
inline constexpr std::uint8_t kChunkFlagCompressed = 0x20;

// A directory record with its data chunk (8-byte head and body). Both usually share the file's storage.
struct KorfEntry {
    SharedBytes record;
    SharedBytes chunk;

    // Big-endian u16 of the chunk's first two bytes (0x0600 style data, 0x0900..0x0902 style settings).
    std::uint16_t chunkId() const;
    // A copy with the record renamed and resealed; the chunk is shared.
    KorfEntry withName(std::string_view name) const;
    // The entry itself when its record holds that slot, else a copy with the slot written and the record resealed.
    KorfEntry withSlot(std::uint8_t slot) const;
    // A copy with the same record and the chunk rebuilt around the payload (packKorfChunk).
    KorfEntry withPayload(ByteView payload) const;
};
using KorfListingEntry = KorfEntry;

// The entries that share one slot byte, in stored order; the first one's record names the item.
struct KorfItem {
    std::vector<KorfEntry> entries;
    // The slot byte of the first entry's record; -1 without entries.
    int slot() const;
    // The very same entries (the same slices, not equal bytes): what an edit that changed nothing hands back.
    bool sharesEntriesWith(const KorfItem& other) const
    {
        if (entries.size() != other.entries.size())
            return false;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (!entries[i].chunk.isSameSliceAs(other.entries[i].chunk) ||
                !entries[i].record.isSameSliceAs(other.entries[i].record))
                return false;
        return true;
    }
};

class KorfContainer {
  public:
    ByteVector rootTag;       // 4 bytes
    ByteVector header;        // the whole header chunk, head included
    ByteVector directoryHead; // 4 bytes: kind and attribute bytes
    ByteVector indexHead;     // 4 bytes
    std::vector<KorfItem> items;
    bool fromCompactDirectory = false;

    // The bytes in the form the container was read in. While nothing has changed since it was read, exactly the
    // bytes it was read from.
    ByteVector encode() const;
    // The bytes built from the fields in the container's own form, never the bytes read.
    ByteVector encodeRebuilt() const;
    // The bytes with a compact directory (a 24-byte record per entry) and the index.
    ByteVector encodeCompact() const;

    const KorfItem* itemAtSlot(int slot) const;
    KorfItem* itemAtSlot(int slot);

  private:
    friend KorfContainer readKorfContainer(const SharedBytes& file);
    struct Snapshot;
    bool isUnchanged() const;
    std::shared_ptr<const Snapshot> m_readState;
};

} // namespace brovane::formats

// Where the data of a Sound or Drum Kit (a .PCG entry, decoded) names the resources it plays. Resources are called by
// 8-byte ids: a Sound's oscillators by multisample id in fixed slots, a Drum Kit's layers by drum-sample id at the
// end of each layer record, and any other call wherever it stands.
//
// Drum Kit key table: 128 key records of `stride` bytes; byte `countOffset` of a record is the key's number of layers,
// bytes 1..2 its big-endian running layer index; the velocity bytes of its layers end the record. Three bytes follow
// the table (the second and third: the layer total with 0x80 set in its high byte), then the layer records, all of
// one size, each ending with its drum-sample id.
#pragma once

#include "app/formats/bytes.h"

#include <cstddef>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::formats {

inline constexpr std::size_t kResourceIdSize = 8;

// The chunk ids a Sound of a Pa5X bank is seen with: 0x0700, and 0x1000..0x1008.
inline constexpr std::uint16_t kKstSoundChunk = 0x0700;
inline constexpr std::uint16_t kKstSoundChunkFirst = 0x1000;
inline constexpr std::uint16_t kKstSoundChunkLast = 0x1008;

// Oscillator slots: 313 + 200k and 328 + 200k while 313 + 200k + 23 fits, each when it begins 05 31.
inline constexpr std::size_t kOscillatorFirstSlot = 313;
inline constexpr std::size_t kOscillatorSecondSlot = 328;
inline constexpr std::size_t kOscillatorStride = 200;
inline constexpr std::size_t kOscillatorSpan = 23;

// Calls f(offset) for every oscillator slot of the data that holds a multisample id, in ascending order.
template <typename F> void forEachOscillatorRef(ByteView data, F&& f)
{
    for (std::size_t k = 0; kOscillatorFirstSlot + kOscillatorStride * k + kOscillatorSpan <= data.size(); ++k) {
        for (std::size_t at :
             {kOscillatorFirstSlot + kOscillatorStride * k, kOscillatorSecondSlot + kOscillatorStride * k}) {
            if (at + kResourceIdSize <= data.size() && data[at] == 0x05 && data[at + 1] == 0x31)
                f(at);
        }
    }
}

// The lower-case hex text of the id at the offset. std::out_of_range when it does not fit.
std::string resourceIdHexAt(ByteView data, std::size_t offset);
// The first two bytes of the id at the offset as a big-endian number: the cheap test before a lookup, made at every
// byte of a Sound, hence inline. std::out_of_range when the id does not fit.
inline std::uint16_t resourceIdPrefixAt(ByteView data, std::size_t offset)
{
    if (offset + kResourceIdSize > data.size())
        throw std::out_of_range("Resource id outside the data");
    return readBe16(data.data() + offset);
}
// The id at the offset set to the given id (or to zeros); std::out_of_range when it does not fit.
void writeResourceId(ByteVector& data, std::size_t offset, ByteView id);
void clearResourceId(ByteVector& data, std::size_t offset);

struct DrumKitLayer {
    std::size_t idOffset = 0;                // of the layer's drum-sample id: the last 8 bytes of its record
    std::optional<std::string> drumSampleId; // none when all 8 bytes are zero
    int topVelocity = 127;
    std::size_t recordOffset = 0;
    long velocityOffset = -1;
};

struct DrumKitLayout {
    std::vector<std::vector<DrumKitLayer>> keys; // 128 keys
    std::size_t format = 0;                      // bytes of one layer record

    // A copy of the data with the drum-sample id of every layer of the keys not in the set zeroed.
    // std::out_of_range when a layer's id lies outside the data.
    ByteVector clearUnusedKeys(ByteView data, const std::set<int>& usedKeys) const;
    // The drum-sample ids of every layer of the given keys (values outside 0..127 ignored).
    std::set<std::string> sampleNamesForKeys(const std::set<int>& keys) const;
    // The layer a key plays at a velocity: the first whose top velocity reaches it, else the key's last; null for
    // a key outside 0..127 or without layers.
    const DrumKitLayer* zoneFor(int key, int velocity) const;
};

// The table at `start` of 128 key records of `stride` bytes, the layer count at `countOffset` of each; none when the
// bytes do not form one.
std::optional<DrumKitLayout> parseDrumKitLayout(ByteView data, std::size_t start, std::size_t stride,
                                                std::size_t countOffset);
// The first table found by stride 18..30, then count offset 3..6, then start position; none when there is none.
std::optional<DrumKitLayout> findDrumKitLayout(ByteView data);

} // namespace brovane::formats

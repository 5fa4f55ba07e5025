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
#include "app/formats/kmp_types.h"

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

struct DrumLayer {
    std::size_t idOffset = 0;            // of the layer's drum-sample id: the last 8 bytes of its record
    std::optional<std::string> sampleId; // none when all 8 bytes are zero: a factory sample
    int topVelocity = 127;               // 127 when the key record has no velocity byte for the layer
    std::size_t recordOffset = 0;
    long velocityOffset = -1; // of its velocity byte in the key record; -1 when there is none

    // A factory layer whose record starts with four zero bytes: it plays nothing at all.
    bool isEmptyFactory(ByteView data) const;
    // The factory sample's bank (record byte 1) and number (bytes 2..3, big-endian).
    int factoryBank(ByteView data) const;
    int factoryNumber(ByteView data) const;
};

// The five sound values of one layer. The level is in dB, kept in eighths of a dB.
struct DrumLayerValues {
    double level = 0;
    int transpose = 0;
    int tune = 0;
    int attack = 0;
    int decay = 0;
    friend bool operator==(const DrumLayerValues&, const DrumLayerValues&) = default;
};

// A write into a Drum Kit that its layout does not allow; the data is left as it was.
class DrumKitEditError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kDrumKitFormatFixed = "Ky format Drum Kit nuk ndryshohet";
inline constexpr const char* kDrumKitLastLayerFixed = "Layer-i i fundit mbetet 127";

// Positions are only valid for the data the layout was found in, or a copy of the same length; the operations that
// take data refuse any other length (DrumKitEditError) rather than write past it.
struct DrumKitLayout {
    std::vector<std::vector<DrumLayer>> keys; // 128 keys
    std::size_t recordSize = 0;               // bytes of one layer record: the layout's code
    std::size_t dataSize = 0;                 // of the data it was found in

    // Record sizes 20 and 30 keep the level in one byte, 32 and 33 in a word; other sizes are only listed.
    bool isKnownFormat() const;
    // The values of a layer; none for a layout of another format, or when the record does not fit the data.
    std::optional<DrumLayerValues> layerAt(ByteView data, const DrumLayer& layer) const;
    // Rewrites all five values of the layer, each clamped to its range. DrumKitEditError for another format or a
    // record outside the data, before anything is written.
    void writeLayerValues(ByteVector& data, const DrumLayer& layer, const DrumLayerValues& values) const;
    // Moves the upper velocity of layer i of the key, kept above the previous layer's and below the next one's.
    // DrumKitEditError for the key's last layer, a layer without a velocity byte, or a byte outside the data.
    void setTopVelocity(ByteVector& data, int key, int layerIndex, int velocity) const;
    // The key's layer records and velocity bytes copied back from the stored data. DrumKitEditError when the two
    // differ in length or the positions do not fit them.
    void restoreKey(ByteVector& data, ByteView stored, int key) const;

    // A copy of the data with the drum-sample id of every layer of the keys not in the set zeroed.
    // std::out_of_range when a layer's id lies outside the data.
    ByteVector clearUnusedKeys(ByteView data, const std::set<int>& usedKeys) const;
    // The drum-sample ids of every layer of the given keys (values outside 0..127 ignored).
    std::set<std::string> sampleNamesForKeys(const std::set<int>& keys) const;
    // The layer a key plays at a velocity: the first whose top velocity reaches it, else the key's last; null for
    // a key outside 0..127 or without layers.
    const DrumLayer* zoneFor(int key, int velocity) const;
};

// The table at `start` of 128 key records of `stride` bytes, the layer count at `countOffset` of each; none when the
// bytes do not form one.
std::optional<DrumKitLayout> parseDrumKitLayout(ByteView data, std::size_t start, std::size_t stride,
                                                std::size_t countOffset);
// The first table found by stride 18..30, then count offset 3..6, then start position; none when there is none.
std::optional<DrumKitLayout> findDrumKitLayout(ByteView data);

// A zone whose sample index has every bit set: it plays a sample kept in the keyboard.
bool zoneIsFactory(const KmpZone& zone);

// A run of keys of one multisample that play the same zone.
struct ZoneRange {
    int firstKey = 0;
    int lastKey = 0;
    const KmpZone* zone = nullptr; // into the multisample
};
// The multisample's keys grouped into runs of one zone, lowest key first; keys without a zone end a run.
std::vector<ZoneRange> zoneRangesOf(const Multisample& multisample);

} // namespace brovane::formats

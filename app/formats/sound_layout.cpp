/*
 * Finds the key table of a Drum Kit in raw bytes, then reads and edits the layers it describes,
 * and groups the keys of a multisample by zone. findDrumKitLayout tries table shapes and
 * positions, and parseDrumKitLayout accepts one when its counts, total and record size agree. The
 * resulting DrumKitLayout holds offsets rather than data, so the same bytes, or a copy of equal
 * length, must be passed to its methods. Edits change the caller's bytes but not the layout, whose
 * topVelocity and sampleId keep the values found at parsing.
 */
#include "app/formats/sound_layout.h"

#include "app/formats/hashing.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace brovane::formats {

namespace {

void requireId(std::size_t size, std::size_t offset)
{
    if (offset + kResourceIdSize > size)
        throw std::out_of_range("Resource id outside the data at " + std::to_string(offset));
}

// Two's complement by hand: 200 reads as -56, and storedByte turns -56 back into 200.
int signedByte(std::uint8_t b)
{
    return b >= 128 ? b - 256 : b;
}
std::uint8_t storedByte(int v)
{
    return static_cast<std::uint8_t>(v & 0xFF);
}
// Halves away from zero.
int nearest(double v)
{
    return static_cast<int>(std::lround(v));
}

} // namespace

std::string resourceIdHexAt(ByteView data, std::size_t offset)
{
    requireId(data.size(), offset);
    return hexOfBytes(data.subspan(offset, kResourceIdSize));
}

void writeResourceId(ByteVector& data, std::size_t offset, ByteView id)
{
    requireId(data.size(), offset);
    if (id.size() != kResourceIdSize)
        throw std::invalid_argument("A resource id is " + std::to_string(kResourceIdSize) + " bytes");
    std::copy(id.begin(), id.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
}

void clearResourceId(ByteVector& data, std::size_t offset)
{
    requireId(data.size(), offset);
    std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(offset), kResourceIdSize, std::uint8_t{0});
}

std::optional<DrumKitLayout> parseDrumKitLayout(ByteView data, std::size_t start, std::size_t stride,
                                                std::size_t countOffset)
{
    // The running index takes bytes 1 and 2 of a key record, so a shorter stride cannot hold it.
    if (stride < 3 || countOffset >= stride)
        return std::nullopt;
    const std::size_t e = start + 128 * stride;
    if (e + 3 > data.size())
        return std::nullopt;
    const auto count = [&](std::size_t k) { return static_cast<std::size_t>(data[start + stride * k + countOffset]); };
    const auto running = [&](std::size_t k) {
        return static_cast<std::size_t>(readBe16(data.data() + start + stride * k + 1));
    };
    // Each running index must equal the previous one plus the previous count, which makes chance
    // matches unlikely. The chain needs a following key, so key 127 enters through the total
    // below.
    for (std::size_t k = 0; k < 127; ++k) {
        if (count(k) < 1 || count(k) > 16 || running(k + 1) != running(k) + count(k))
            return std::nullopt;
    }
    const std::size_t total = running(127) + count(127);
    // A total of 300 (0x012C) must be stored as 81 2C.
    if (total == 0 || data[e + 1] != (((total >> 8) | 0x80) & 0xFF) || data[e + 2] != (total & 0xFF))
        return std::nullopt;
    // The layer records must fill the rest of the data exactly, which gives their size: 9000 bytes
    // for 300 layers make 30 each. A record under 8 bytes could not hold an id.
    const std::size_t rest = data.size() - e - 3;
    if (rest % total != 0 || rest / total < kResourceIdSize)
        return std::nullopt;
    const std::size_t h = rest / total;
    // The number of velocity bytes that end a key record, chosen from the layer record size first
    // and the stride second.
    const std::size_t v = h == 20 ? 8 : stride >= 28 ? 14 : 7;

    DrumKitLayout layout;
    layout.recordSize = h;
    layout.dataSize = data.size();
    layout.keys.resize(128);
    for (std::size_t k = 0; k < 128; ++k) {
        const std::size_t nextKey = start + stride * (k + 1);
        for (std::size_t l = 0; l < count(k); ++l) {
            DrumLayer layer;
            // The layer's place among all layers times the record size, counted from behind the
            // three bytes after the table. Running index plus l stays below the total, so every
            // record ends inside the data.
            layer.recordOffset = h * (running(k) + l) + e + 3;
            layer.idOffset = layer.recordOffset + h - kResourceIdSize;
            const ByteView id = data.subspan(layer.idOffset, kResourceIdSize);
            if (std::any_of(id.begin(), id.end(), [](std::uint8_t b) { return b != 0; }))
                layer.sampleId = hexOfBytes(id);
            // Layers beyond the v velocity bytes keep -1 and 127. The second test stops the
            // unsigned subtraction from wrapping when the table starts near offset 0 with a small
            // stride.
            if (l < v && nextKey >= v) {
                layer.velocityOffset = static_cast<long>(nextKey - v + l);
                layer.topVelocity = data[static_cast<std::size_t>(layer.velocityOffset)];
            }
            layout.keys[k].push_back(std::move(layer));
        }
    }
    return layout;
}

ByteVector DrumKitLayout::clearUnusedKeys(ByteView data, const std::set<int>& usedKeys) const
{
    ByteVector copy(data.begin(), data.end());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (usedKeys.contains(static_cast<int>(k)))
            continue;
        // Just the id is zeroed; the rest of the record stays, so parsing the copy again gives the
        // layer without a sampleId.
        for (const DrumLayer& layer : keys[k]) {
            if (layer.idOffset + kResourceIdSize > copy.size())
                throw std::out_of_range("Drum Kit layer id outside the data");
            std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(layer.idOffset), kResourceIdSize, std::uint8_t{0});
        }
    }
    return copy;
}

// With top velocities 60, 100 and 127, velocity 61 gives the second layer. The pointer leads into
// this layout and lasts as long as its keys are unchanged.
const DrumLayer* DrumKitLayout::zoneFor(int key, int velocity) const
{
    if (key < 0 || key > 127 || static_cast<std::size_t>(key) >= keys.size() ||
        keys[static_cast<std::size_t>(key)].empty())
        return nullptr;
    const auto& layers = keys[static_cast<std::size_t>(key)];
    for (const auto& layer : layers)
        if (layer.topVelocity >= velocity)
            return &layer;
    return &layers.back();
}

std::set<std::string> DrumKitLayout::sampleNamesForKeys(const std::set<int>& wanted) const
{
    std::set<std::string> ids;
    for (int key : wanted) {
        if (key < 0 || key >= static_cast<int>(keys.size()))
            continue;
        for (const DrumLayer& layer : keys[static_cast<std::size_t>(key)])
            if (layer.sampleId)
                ids.insert(*layer.sampleId);
    }
    return ids;
}

bool DrumLayer::isEmptyFactory(ByteView data) const
{
    if (sampleId || recordOffset + 4 > data.size())
        return false;
    return data[recordOffset] == 0 && data[recordOffset + 1] == 0 && data[recordOffset + 2] == 0 &&
           data[recordOffset + 3] == 0;
}

// Gives 0 when the record does not fit, which a caller cannot tell from a stored 0.
int DrumLayer::factoryBank(ByteView data) const
{
    return recordOffset + 2 <= data.size() ? data[recordOffset + 1] : 0;
}

int DrumLayer::factoryNumber(ByteView data) const
{
    return recordOffset + 4 <= data.size() ? readBe16(data.data() + recordOffset + 2) : 0;
}

bool DrumKitLayout::isKnownFormat() const
{
    return recordSize == 20 || recordSize == 30 || recordSize == 32 || recordSize == 33;
}

std::optional<DrumLayerValues> DrumKitLayout::layerAt(ByteView data, const DrumLayer& layer) const
{
    if (!isKnownFormat() || layer.recordOffset + recordSize > data.size())
        return std::nullopt;
    // The values follow the four bytes that hold the factory bank and number.
    const std::uint8_t* p = data.data() + layer.recordOffset + 4;
    DrumLayerValues v;
    if (recordSize < 32) {
        v.level = signedByte(p[0]) / 8.0;
        ++p;
    }
    else {
        // The word is centred on 0x8000 with 330 steps per eighth of a dB: 0x8A50 is 2640 above
        // it, so 8 eighths, or 1 dB.
        v.level = (static_cast<int>(readBe16(p)) - 0x8000) / 330.0 / 8.0;
        p += 2;
    }
    v.transpose = signedByte(p[0]);
    v.tune = signedByte(p[1]);
    v.attack = signedByte(p[2]);
    v.decay = signedByte(p[3]);
    return v;
}

void DrumKitLayout::writeLayerValues(ByteVector& data, const DrumLayer& layer, const DrumLayerValues& values) const
{
    if (!isKnownFormat())
        throw DrumKitEditError(kDrumKitFormatFixed);
    if (data.size() != dataSize || layer.recordOffset + recordSize > data.size())
        throw DrumKitEditError("Drum Kit layer outside the data");
    // Limits the level to 12.375 dB either way. At 99 eighths the word below spans 98 to 65438, so
    // it fits 16 bits. A stored word between two eighths moves to the nearest one, even when
    // another value was the one edited.
    const int units = std::clamp(nearest(values.level * 8), -99, 99);
    std::size_t p = layer.recordOffset + 4;
    if (recordSize < 32) {
        data[p++] = storedByte(units);
    }
    else {
        const int word = units * 330 + 0x8000;
        data[p++] = static_cast<std::uint8_t>(word >> 8);
        data[p++] = static_cast<std::uint8_t>(word & 0xFF);
    }
    data[p++] = storedByte(std::clamp(values.transpose, -64, 63));
    data[p++] = storedByte(std::clamp(values.tune, -99, 99));
    data[p++] = storedByte(std::clamp(values.attack, -64, 63));
    data[p] = storedByte(std::clamp(values.decay, -64, 63));
}

void DrumKitLayout::setTopVelocity(ByteVector& data, int key, int i, int velocity) const
{
    if (key < 0 || static_cast<std::size_t>(key) >= keys.size())
        throw DrumKitEditError(kDrumKitLastLayerFixed);
    const auto& layers = keys[static_cast<std::size_t>(key)];
    if (i < 0 || i + 1 >= static_cast<int>(layers.size()) || layers[static_cast<std::size_t>(i)].velocityOffset < 0)
        throw DrumKitEditError(kDrumKitLastLayerFixed);
    const auto at = static_cast<std::size_t>(layers[static_cast<std::size_t>(i)].velocityOffset);
    if (data.size() != dataSize || at >= data.size())
        throw DrumKitEditError("Drum Kit velocity byte outside the data");
    // Neighbours at 40 and 100 allow 41 to 99. With neighbours at 40 and 41 the upper limit would
    // fall to 40, below the lower one, and std::clamp needs them in order; std::max makes both 41.
    const int lower = i == 0 ? 1 : layers[static_cast<std::size_t>(i - 1)].topVelocity + 1;
    const int upper = std::max(lower, layers[static_cast<std::size_t>(i + 1)].topVelocity - 1);
    data[at] = storedByte(std::clamp(velocity, lower, upper));
}

void DrumKitLayout::restoreKey(ByteVector& data, ByteView stored, int key) const
{
    if (key < 0 || static_cast<std::size_t>(key) >= keys.size())
        return;
    if (data.size() != dataSize || stored.size() != dataSize)
        throw DrumKitEditError("Drum Kit data of another length");
    const auto& layers = keys[static_cast<std::size_t>(key)];
    // Every position is checked before the first copy, so a throw leaves the data untouched.
    for (const DrumLayer& layer : layers)
        if (layer.recordOffset + recordSize > data.size() ||
            (layer.velocityOffset >= 0 && static_cast<std::size_t>(layer.velocityOffset) >= data.size()))
            throw DrumKitEditError("Drum Kit layer outside the data");
    for (const DrumLayer& layer : layers) {
        std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(layer.recordOffset), recordSize,
                    data.begin() + static_cast<std::ptrdiff_t>(layer.recordOffset));
        // The velocity byte lies in the key table, outside the layer record, and needs its own
        // copy.
        if (layer.velocityOffset >= 0)
            data[static_cast<std::size_t>(layer.velocityOffset)] =
                stored[static_cast<std::size_t>(layer.velocityOffset)];
    }
}

bool zoneIsFactory(const KmpZone& zone)
{
    // A zone without a layout, or with a record too short for an index, counts as not factory.
    if (!zone.layout || zone.record.size() < zone.layout->indexWidth)
        return false;
    return !zone.layout->readIndex(zone.record, 0).has_value();
}

std::vector<ZoneRange> zoneRangesOf(const Multisample& multisample)
{
    std::vector<ZoneRange> ranges;
    if (!multisample.layout || multisample.record.size() < multisample.layout->keyMapOffset + 128)
        return ranges;
    for (int key = 0; key < 128; ++key) {
        const int z = multisample.zoneOfKey(key);
        if (z == 255 || static_cast<std::size_t>(z) >= multisample.zones.size())
            continue;
        const KmpZone* zone = &multisample.zones[static_cast<std::size_t>(z)];
        // The same zone after a gap starts a new range: keys 36..40 and 42..50 on one zone, with
        // 41 unassigned, give two. The zone pointers last as long as the multisample's zones stay
        // in place.
        if (!ranges.empty() && ranges.back().zone == zone && ranges.back().lastKey == key - 1)
            ranges.back().lastKey = key;
        else
            ranges.push_back({key, key, zone});
    }
    return ranges;
}

std::optional<DrumKitLayout> findDrumKitLayout(ByteView data)
{
    for (std::size_t stride = 18; stride <= 30; ++stride) {
        for (std::size_t countOffset = 3; countOffset <= 6; ++countOffset) {
            for (std::size_t p = 0; stride * 128 + p + 3 < data.size(); ++p) {
                // Key 0 must have running index 0. This cheap test spares most positions the full
                // parse, and since the first match wins, the loop order decides between shapes
                // that would both fit.
                if (data[p + 1] != 0 || data[p + 2] != 0)
                    continue;
                if (auto layout = parseDrumKitLayout(data, p, stride, countOffset))
                    return layout;
            }
        }
    }
    return std::nullopt;
}

} // namespace brovane::formats

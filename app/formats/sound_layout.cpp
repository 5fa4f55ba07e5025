#include "app/formats/sound_layout.h"

#include "app/formats/hashing.h"

#include <algorithm>
#include <stdexcept>

namespace brovane::formats {

namespace {

void requireId(std::size_t size, std::size_t offset)
{
    if (offset + kResourceIdSize > size)
        throw std::out_of_range("Resource id outside the data at " + std::to_string(offset));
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
    if (stride < 3 || countOffset >= stride)
        return std::nullopt;
    const std::size_t e = start + 128 * stride;
    if (e + 3 > data.size())
        return std::nullopt;
    const auto count = [&](std::size_t k) { return static_cast<std::size_t>(data[start + stride * k + countOffset]); };
    const auto running = [&](std::size_t k) {
        return static_cast<std::size_t>(readBe16(data.data() + start + stride * k + 1));
    };
    for (std::size_t k = 0; k < 127; ++k) {
        if (count(k) < 1 || count(k) > 16 || running(k + 1) != running(k) + count(k))
            return std::nullopt;
    }
    const std::size_t total = running(127) + count(127);
    if (total == 0 || data[e + 1] != (((total >> 8) | 0x80) & 0xFF) || data[e + 2] != (total & 0xFF))
        return std::nullopt;
    const std::size_t rest = data.size() - e - 3;
    if (rest % total != 0 || rest / total < kResourceIdSize)
        return std::nullopt;
    const std::size_t h = rest / total;
    const std::size_t v = h == 20 ? 8 : stride >= 28 ? 14 : 7;

    DrumKitLayout layout;
    layout.format = h;
    layout.keys.resize(128);
    for (std::size_t k = 0; k < 128; ++k) {
        const std::size_t nextKey = start + stride * (k + 1);
        for (std::size_t l = 0; l < count(k); ++l) {
            DrumKitLayer layer;
            layer.recordOffset = h * (running(k) + l) + e + 3;
            layer.idOffset = layer.recordOffset + h - kResourceIdSize;
            const ByteView id = data.subspan(layer.idOffset, kResourceIdSize);
            if (std::any_of(id.begin(), id.end(), [](std::uint8_t b) { return b != 0; }))
                layer.drumSampleId = hexOfBytes(id);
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
        for (const DrumKitLayer& layer : keys[k]) {
            if (layer.idOffset + kResourceIdSize > copy.size())
                throw std::out_of_range("Drum Kit layer id outside the data");
            std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(layer.idOffset), kResourceIdSize, std::uint8_t{0});
        }
    }
    return copy;
}

const DrumKitLayer* DrumKitLayout::zoneFor(int key, int velocity) const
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
        for (const DrumKitLayer& layer : keys[static_cast<std::size_t>(key)])
            if (layer.drumSampleId)
                ids.insert(*layer.drumSampleId);
    }
    return ids;
}

std::optional<DrumKitLayout> findDrumKitLayout(ByteView data)
{
    for (std::size_t stride = 18; stride <= 30; ++stride) {
        for (std::size_t countOffset = 3; countOffset <= 6; ++countOffset) {
            for (std::size_t p = 0; stride * 128 + p + 3 < data.size(); ++p) {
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

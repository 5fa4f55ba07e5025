/*
 * Decodes one Drum Kit layer's values from the raw kit data. The record format sets the width of
 * the level field, and the four signed bytes after it shift accordingly.
 */
#include "app/formats/drum_layer_values.h"

#include <cstdint>

namespace brovane::formats {

std::optional<DrumLayerValues> layerAt(const DrumKitLayout& layout, ByteView data, const DrumKitLayer& layer)
{
    const std::size_t format = layout.format;
    if (format != 20 && format != 30 && format != 32 && format != 33)
        return std::nullopt;
    // The values start 4 bytes into the record.
    const std::size_t p = layer.recordOffset + 4;
    const bool wideLevel = format >= 32;
    // A one-byte level and four values need 5 bytes, a two-byte level needs 6; this check covers
    // each read below.
    if (p + (wideLevel ? 6 : 5) > data.size())
        return std::nullopt;
    // Bytes are read as two's complement, so 0xFF gives -1.
    const auto signedAt = [&](std::size_t i) { return static_cast<int>(static_cast<std::int8_t>(data[i])); };
    DrumLayerValues values;
    std::size_t next = p + 1;
    if (wideLevel) {
        const int word = data[p] * 256 + data[p + 1];
        // The word 0x8000 is 0 dB, and 2640 steps make one dB: 0x8A50 is 2640 above the centre and
        // gives 1.0.
        values.levelDb = (word - 0x8000) / 330.0 / 8.0;
        next = p + 2;
    }
    else {
        // The byte 0xF0 is -16 and gives -2.0 dB.
        values.levelDb = signedAt(p) / 8.0;
    }
    values.transpose = signedAt(next);
    values.tune = signedAt(next + 1);
    values.attack = signedAt(next + 2);
    values.decay = signedAt(next + 3);
    return values;
}

} // namespace brovane::formats

/*
 * Rewrites a payload by copying chosen byte ranges and leaving out the bytes that have no place in
 * the target layout. pa5xSoundToPa4x checks the shape, hands a payload with 33-byte layer rows to
 * drumKitToPa4x, and treats the rest as equal oscillator records with an optional tail. Both paths
 * share the converters for head, extra block and oscillator. The extra block's length fixes where
 * the body starts, so it has to be settled before anything behind it is read.
 */
#include "app/convert/pa5x_sound_conversion.h"

#include "app/formats/sound_layout.h"

#include <algorithm>
#include <stdexcept>

namespace brovane::convert {

using formats::ByteVector;
using formats::ByteView;

namespace {

constexpr std::size_t kExtraAt = 421;
constexpr std::size_t kMinimumPayload = 450;
constexpr std::size_t kLayerRow = 33;
constexpr std::size_t kMaxLayersPerKey = 8;

// Both ends are included, so 0 to 14 copies 15 bytes. Only last is checked, which is enough as
// long as first does not exceed it.
void appendRange(ByteVector& out, ByteView from, std::size_t first, std::size_t last)
{
    if (last >= from.size())
        throw std::out_of_range("Sound payload shorter than its layout");
    out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(first),
               from.begin() + static_cast<std::ptrdiff_t>(last) + 1);
}

std::size_t bodyStart(ByteView payload)
{
    return kExtraAt + pa5xSoundExtraLength(payload);
}

} // namespace

bool isPa5xSoundVersion(ByteView payload)
{
    return payload.size() >= 3 && (payload[1] == 22 || payload[1] == 24);
}

bool isPa4xSoundVersion(ByteView payload)
{
    return payload.size() >= 3 && payload[1] == 19;
}

std::size_t pa5xSoundExtraLength(ByteView payload)
{
    if (payload.size() < 424 || payload[1] != 22)
        return 27;
    const std::size_t oscillators = payload[423];
    // 448 is 421 + 27, so an exact match means a 27-byte extra block and 202-byte records with no
    // tail: 852 bytes for two oscillators.
    return oscillators > 0 && payload.size() == 448 + 202 * oscillators ? 27 : 29;
}

ByteVector pa5xSoundHeaderToPa4x(ByteView payload)
{
    ByteVector out;
    // The three ranges give 15 + 267 + 4 = 286 bytes; byte 15 and bytes 283 to 416 are left out.
    out.reserve(286);
    appendRange(out, payload, 0, 14);
    appendRange(out, payload, 16, 282);
    appendRange(out, payload, 417, 420);
    out[1] = 19;
    return out;
}

ByteVector pa5xSoundExtraToPa4x(ByteView payload, std::size_t extraLength)
{
    ByteVector out;
    out.reserve(27);
    // The longer block loses its bytes 10 and 11: 10 + 17 = 27 bytes remain.
    if (extraLength == 29) {
        appendRange(out, payload, kExtraAt, kExtraAt + 9);
        appendRange(out, payload, kExtraAt + 12, kExtraAt + 28);
    }
    else {
        appendRange(out, payload, kExtraAt, kExtraAt + extraLength - 1);
    }
    return out;
}

std::optional<ByteVector> pa5xOscillatorToPa4x(ByteView record)
{
    const std::size_t r = record.size();
    if (r != 202 && r != 200)
        return std::nullopt;
    if (r == 202 && record[83] != 15)
        return std::nullopt;
    ByteVector out;
    out.reserve(198);
    for (std::size_t i = 0; i < r; ++i) {
        // Either size ends at 198 bytes: 202 loses four bytes, 200 only the first two.
        if (i == 15 || i == 31 || (r == 202 && (i == 83 || i == 84)))
            continue;
        out.push_back(record[i]);
    }
    // With byte 15 gone, out[15] is record byte 16 and the seven bytes tested are record bytes 17
    // to 23. A 4 there is kept only if one of them is not zero.
    if (out[15] == 4 && std::all_of(out.begin() + 16, out.begin() + 23, [](std::uint8_t b) { return b == 0; }))
        out[15] = 0;
    return out;
}

namespace {

bool convertibleShape(ByteView payload)
{
    // The minimum of 450 covers the longest extra block (421 + 29) and makes bytes 422 and 423
    // readable for the callers.
    return isPa5xSoundVersion(payload) && payload.size() >= kMinimumPayload && payload[422] == 0xFF;
}

std::optional<ByteVector> drumKitToPa4x(ByteView payload, const formats::DrumKitLayout* layout)
{
    if (!layout || layout->recordSize != kLayerRow || layout->keys.size() != 128 || layout->keys[0].empty())
        return std::nullopt;
    const std::size_t b = bodyStart(payload);
    const std::size_t marker = layout->keys[0][0].recordOffset - 3;
    std::size_t r = 0;
    std::size_t s = 0;
    // The candidates differ by 2, which is no multiple of 128, so at most one fits. With b = 450
    // and marker = 3468, 202 leaves 2816, that is 128 entries of 22 bytes.
    for (const std::size_t candidate : {std::size_t{202}, std::size_t{200}}) {
        if (marker < b + candidate)
            continue;
        const std::size_t span = marker - b - candidate;
        if (span % 128 == 0 && (span / 128 == 22 || span / 128 == 29)) {
            r = candidate;
            s = span / 128;
            break;
        }
    }
    if (r == 0)
        return std::nullopt;
    const auto oscillator = pa5xOscillatorToPa4x(payload.subspan(b, r));
    if (!oscillator)
        return std::nullopt;

    ByteVector out = pa5xSoundHeaderToPa4x(payload);
    formats::appendBytes(out, pa5xSoundExtraToPa4x(payload, b - kExtraAt));
    formats::appendBytes(out, *oscillator);
    // Layer rows are gathered apart because they follow the whole key table and the total count,
    // which is known only after the last key.
    ByteVector layers;
    std::size_t written = 0;
    for (std::size_t k = 0; k < 128; ++k) {
        const std::size_t entry = b + r + s * k;
        const std::size_t keyAt = out.size();
        // 12 + 8 bytes make the 20-byte entry; bytes 12 and 13 and anything from byte 22 on are
        // dropped.
        appendRange(out, payload, entry, entry + 11);
        appendRange(out, payload, entry + 14, entry + 21);
        const std::size_t kept = std::min(layout->keys[k].size(), kMaxLayersPerKey);
        // Cutting a key to eight layers shifts all later rows, so the first-row index and the
        // count are written anew. Keys with 10 and 3 layers get index 0, count 8 and index 8,
        // count 3.
        formats::writeBe16(out.data() + keyAt + 1, static_cast<std::uint16_t>(written));
        out[keyAt + 5] = static_cast<std::uint8_t>(kept);
        for (std::size_t l = 0; l < kept; ++l) {
            const std::size_t row = layout->keys[k][l].recordOffset;
            // Byte 22 of the row is left out, which turns 33 bytes into 32.
            appendRange(layers, payload, row, row + 21);
            appendRange(layers, payload, row + 23, row + kLayerRow - 1);
        }
        written += kept;
    }
    out.push_back(payload[marker]);
    // The total goes out in 15 bits, high byte first, with the top bit set: 300 rows become 0x81
    // 0x2C. At most 128 x 8 = 1024 rows can occur.
    out.push_back(static_cast<std::uint8_t>(0x80 | ((written >> 8) & 0x7F)));
    out.push_back(static_cast<std::uint8_t>(written & 0xFF));
    formats::appendBytes(out, layers);
    return out;
}

} // namespace

std::optional<ByteVector> pa5xDrumKitToPa4x(ByteView payload)
{
    if (!convertibleShape(payload))
        return std::nullopt;
    const auto layout = formats::findDrumKitLayout(payload);
    return drumKitToPa4x(payload, layout ? &*layout : nullptr);
}

std::optional<ByteVector> pa5xSoundToPa4x(ByteView payload)
{
    if (!convertibleShape(payload))
        return std::nullopt;
    const std::size_t extra = pa5xSoundExtraLength(payload);
    const std::size_t b = kExtraAt + extra;
    if (const auto layout = formats::findDrumKitLayout(payload); layout && layout->recordSize == kLayerRow)
        return drumKitToPa4x(payload, &*layout);
    const std::size_t n = payload[423];
    if (n == 0)
        return std::nullopt;
    // Integer division leaves the tail out: with n = 2 and 405 bytes after b, r is 202 and the
    // last byte is the tail copied at the end.
    const std::size_t r = (payload.size() - b) / n;
    if (r != 202 && r != 200)
        return std::nullopt;
    ByteVector out = pa5xSoundHeaderToPa4x(payload);
    formats::appendBytes(out, pa5xSoundExtraToPa4x(payload, extra));
    for (std::size_t i = 0; i < n; ++i) {
        const auto oscillator = pa5xOscillatorToPa4x(payload.subspan(b + i * r, r));
        if (!oscillator)
            return std::nullopt;
        formats::appendBytes(out, *oscillator);
    }
    if (b + n * r < payload.size())
        formats::appendBytes(out, payload.subspan(b + n * r));
    return out;
}

} // namespace brovane::convert

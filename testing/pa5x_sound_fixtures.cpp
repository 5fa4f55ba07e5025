/*
 * Builds Sound and Drum Kit payloads front to back, filling every block from its absolute position
 * in the finished payload. Both kinds share the head, the extra block and the oscillator records;
 * a kit goes on to its key table, end marker and layer rows. Since the filler depends on the size
 * reached so far, blocks must be appended in payload order and the fixed bytes written over the
 * filler.
 */
#include "testing/pa5x_sound_fixtures.h"

namespace brovane::testing {

namespace {

constexpr std::size_t kExtraAt = 421;

Bytes patterned(std::size_t from, std::size_t count)
{
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = pa5xSoundPattern(from + i);
    return out;
}

Bytes headAndExtra(std::uint8_t format, std::size_t extraLength, std::size_t oscillators)
{
    // The extra block needs at least 3 bytes, since the oscillator count goes to 421 + 2 = 423.
    Bytes out = patterned(0, kExtraAt + extraLength);
    out[1] = format;
    out[422] = 0xFF;
    out[423] = static_cast<std::uint8_t>(oscillators);
    return out;
}

void appendOscillator(Bytes& out, std::size_t size)
{
    Bytes record = patterned(out.size(), size);
    if (size == 202)
        record[83] = 15;
    out.insert(out.end(), record.begin(), record.end());
}

} // namespace

// Values run from 0x20 to 0xDF: position 300 gives 0x20 + (11100 + 1) % 192 = 0xBD.
std::uint8_t pa5xSoundPattern(std::size_t position)
{
    // Never 0 or 0xFF, and never a small layer count at a fixed distance: no accidental key table.
    return static_cast<std::uint8_t>(0x20 + (position * 37 + position / 251) % 0xC0);
}

Bytes pa5xSoundPayload(const FixturePa5xSound& sound)
{
    Bytes out = headAndExtra(sound.format, sound.extraLength, sound.oscillators);
    for (std::size_t i = 0; i < sound.oscillators; ++i)
        appendOscillator(out, sound.oscillatorSize);
    const Bytes tail = patterned(out.size(), sound.tail);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes pa5xDrumKitPayload(const FixturePa5xDrumKit& kit)
{
    Bytes out = headAndExtra(kit.format, kit.extraLength, 1);
    appendOscillator(out, kit.oscillatorSize);
    std::size_t running = 0;
    for (std::size_t k = 0; k < 128; ++k) {
        Bytes entry = patterned(out.size(), kit.keyEntrySize);
        // Stored before this key's layers are added: counts 2, 1, 3 give first layers 0, 2, 3.
        entry[1] = static_cast<std::uint8_t>(running >> 8);
        entry[2] = static_cast<std::uint8_t>(running & 0xFF);
        entry[3] = 0;
        entry[4] = 0;
        entry[5] = static_cast<std::uint8_t>(kit.layersPerKey[k]);
        running += static_cast<std::size_t>(kit.layersPerKey[k]);
        out.insert(out.end(), entry.begin(), entry.end());
    }
    out.push_back(0x01);
    // The total's high byte carries a set top bit: 300 layers give 0x81 0x2C.
    out.push_back(static_cast<std::uint8_t>(0x80 | (running >> 8)));
    out.push_back(static_cast<std::uint8_t>(running & 0xFF));
    for (std::size_t r = 0; r < running; ++r) {
        Bytes row = patterned(out.size(), 33);
        row[0] = static_cast<std::uint8_t>(r + 1);
        row[22] = 0xEE;
        const Bytes id{0xD0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(r & 0xFF)};
        std::copy(id.begin(), id.end(), row.end() - 8);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace brovane::testing

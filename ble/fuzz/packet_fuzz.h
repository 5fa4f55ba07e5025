// Fuzz case of the BLE-MIDI packet parser, shared by the libFuzzer entry and the test that replays the seeds.
#pragma once

#include "ble/ble_api.h"
#include "ble/packet_parser.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brovane::ble {

// True when parsing ends with whole messages only (a status with bit 7, data bytes below 0x80), no more messages
// than bytes, and the export writing exactly what the parser delivers from a fresh state.
inline bool blePacketFuzzCase(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096) {
        return true;
    }
    ParserState state;
    std::vector<std::int32_t> parsed;
    bool wellFormed = true;
    parseBleMidiPacket(data, size, state, [&](std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        wellFormed = wellFormed && (status & 0x80) != 0 && data1 < 0x80 && data2 < 0x80;
        parsed.insert(parsed.end(), {status, data1, data2});
    });
    const std::size_t messages = parsed.size() / 3;
    if (!wellFormed || messages > size) {
        return false;
    }
    std::vector<std::int32_t> exported(parsed.size() + 3, -1);
    const std::int32_t count = brovane_ble_decode(data, static_cast<std::int32_t>(size), exported.data(),
                                                  static_cast<std::int32_t>(exported.size()));
    if (count != static_cast<std::int32_t>(messages) || exported.back() != -1) {
        return false;
    }
    exported.resize(parsed.size());
    return exported == parsed;
}

} // namespace brovane::ble

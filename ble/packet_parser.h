#pragma once
// BLE-MIDI packets to MIDI messages. Time stamps are skipped and system exclusive data is dropped; running status
// and an open system exclusive carry from one packet to the next through the state a connection keeps.
#include <cstddef>
#include <cstdint>

namespace brovane::ble {

struct ParserState {
    std::uint8_t runningStatus = 0;
    bool inSysEx = false;
};

// Number of data bytes after a status that takes data: 1 for program change, channel pressure, time code and song
// select, else 2.
int dataBytesOf(std::uint8_t status);

// `deliver(status, data1, data2)` is called once per whole message, a missing data byte as 0.
template <class Deliver>
void parseBleMidiPacket(const std::uint8_t* b, std::size_t len, ParserState& state, Deliver&& deliver)
{
    if (b == nullptr || len < 2 || (b[0] & 0x80) == 0) {
        return;
    }
    std::size_t i = 1;
    while (i < len) {
        if (b[i] & 0x80) {
            // A time stamp, then a status or a data byte that continues the running status.
            ++i;
            if (i >= len) {
                return;
            }
            const std::uint8_t c = b[i];
            if (c & 0x80) {
                ++i;
                if (c == 0xF0) {
                    state.inSysEx = true;
                    continue;
                }
                if (c == 0xF7) {
                    state.inSysEx = false;
                    continue;
                }
                if (c >= 0xF8) {
                    deliver(c, std::uint8_t{0}, std::uint8_t{0});
                    continue;
                }
                state.inSysEx = false;
                state.runningStatus = c;
            }
        }
        // Data, or just after a status byte.
        if (state.inSysEx) {
            while (i < len && (b[i] & 0x80) == 0) {
                ++i;
            }
            continue;
        }
        const std::uint8_t s = state.runningStatus;
        if (s == 0) {
            ++i;
            continue;
        }
        if (s == 0xF4 || s == 0xF5 || s == 0xF6) {
            deliver(s, std::uint8_t{0}, std::uint8_t{0});
            state.runningStatus = 0;
            continue;
        }
        const std::size_t n = static_cast<std::size_t>(dataBytesOf(s));
        if (i + n > len) {
            return; // the rest of the message may come in the next packet
        }
        if (b[i] & 0x80) {
            continue;
        }
        if (n == 2 && (b[i + 1] & 0x80)) {
            ++i;
            continue;
        }
        deliver(s, b[i], n == 2 ? b[i + 1] : std::uint8_t{0});
        i += n;
        if (s >= 0xF0) {
            state.runningStatus = 0; // system common messages set no running status
        }
    }
}

} // namespace brovane::ble

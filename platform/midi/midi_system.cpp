/*
 * Turns packed short messages into bytes and a device listing into names with their ids.
 * unpackShortMessage takes its byte count from shortMessageLength, so a status that yields 0 gives
 * an empty vector. listOutputDevices fills the two parallel vectors that idAt reads by list
 * position.
 */
#include "platform/midi/midi_system.h"

namespace brovane::platform::midi {

std::size_t shortMessageLength(std::uint8_t status)
{
    if (status < 0x80) {
        return 0;
    }
    if (status < 0xF0) {
        const std::uint8_t kind = status & 0xF0;
        // The low four bits are the channel, so 0xC5 is matched as 0xC0 and takes 2 bytes.
        return (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    }
    switch (status) {
    case 0xF0:
    case 0xF7:
        return 0;
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}

std::vector<std::uint8_t> unpackShortMessage(std::uint32_t packed)
{
    const auto status = static_cast<std::uint8_t>(packed & 0xFF);
    const std::size_t length = shortMessageLength(status);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes.push_back(static_cast<std::uint8_t>((packed >> (8 * i)) & 0xFF));
    }
    return bytes;
}

std::optional<std::uint32_t> MidiDeviceList::idAt(std::size_t position) const
{
    if (position >= ids.size()) {
        return std::nullopt;
    }
    return ids[position];
}

MidiDeviceList listOutputDevices(MidiSystem& system)
{
    MidiDeviceList list;
    const std::uint32_t count = system.outGetNumDevs();
    for (std::uint32_t id = 0; id < count; ++id) {
        std::string name;
        // Skipping before either push keeps names and ids the same length: with id 1 unreadable,
        // position 1 holds id 2.
        if (system.outGetDevCaps(id, name) != result::ok) {
            continue;
        }
        list.names.push_back(std::move(name));
        list.ids.push_back(id);
    }
    return list;
}

} // namespace brovane::platform::midi

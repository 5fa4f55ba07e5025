#pragma once
// The keyboard routing as the outside engine receives it: one byte table. Here only the question the MIDI intake
// asks of it: does the engine play this message by itself?
#include <cstdint>
#include <vector>

namespace brovane::synth_model {

struct NativeRoutingTable {
    static constexpr std::size_t activeAt = 6289;
    static constexpr std::size_t controllersAt = 6306; // one flag per controller number
    static constexpr std::size_t breathControllerAt = 6562;

    // Bends and pressures of a routed channel, and its marked controllers and breath controller; never notes. A
    // table too short for the offsets handles nothing.
    static bool handlesMessage(const std::vector<std::uint8_t>& table, const std::vector<int>& message);
};

} // namespace brovane::synth_model

#pragma once
// The keyboard routing as the outside engine receives it: one byte table, so keys on the keyboard's own channels
// sound without a trip through the program. The window takes a snapshot of what the table depends on and builds
// the table from it alone; a window state the table cannot express gives no table, and the program then routes
// every key itself.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace brovane::synth_model {

struct NativeRoutingTable {
    static constexpr std::size_t size = 6563;
    static constexpr std::size_t presentAt = 0;
    static constexpr std::size_t autoChannelsAt = 1;     // 16 flags
    static constexpr std::size_t targetCountsAt = 17;    // per key
    static constexpr std::size_t targetChannelsAt = 145; // 16 per key
    static constexpr std::size_t targetNotesAt = 2193;   // 16 per key
    static constexpr std::size_t velocitiesAt = 4241;    // 128 per channel
    static constexpr std::size_t activeAt = 6289;
    static constexpr std::size_t partChannelsAt = 6290; // 16 flags
    static constexpr std::size_t controllersAt = 6306;  // one flag per controller number
    static constexpr std::size_t pressuresAt = 6434;    // 128 output values
    static constexpr std::size_t breathControllerAt = 6562;
    static constexpr int maxTargets = 16;

    // Bends and pressures of a routed channel, and its marked controllers and breath controller; never notes. A
    // table too short for the offsets handles nothing.
    static bool handlesMessage(const std::vector<std::uint8_t>& table, const std::vector<int>& message);
};

// One keyboard part as the table sees it.
struct RoutingPart {
    bool inUse = false; // among the Uppers in use, or the Lower while it plays
    bool on = false;
    bool hasSound = false;
    bool hold = false;
    int channel = 0;
    int noteOffset = 0;
    std::array<std::uint8_t, 128> velocity{}; // output velocity per input velocity, 0 = silent
    // The keys the part sounds for while in use, on and with a sound (zone and split side); none when first > last.
    int firstKey = 0;
    int lastKey = -1;
};

// Everything the table is made of, taken from the window in one go (fixed size: taking it allocates nothing).
struct RoutingSnapshot {
    // The window is in a state the table cannot say (not shown, synth off, a scan, harmony voices, a learn...).
    bool blocked = false;
    std::array<bool, 16> autoChannel{};
    std::array<RoutingPart, 13> parts{};
    // The breath controller when it is active, whatever the MIDI map says of it.
    std::optional<int> breathController;
    // The MIDI map gives the controller a control; asked only of the breath controller and those the table passes.
    std::array<bool, 128> mappedController{};
    int ribbonController = -1;                // -1: no ribbon
    std::array<std::uint8_t, 128> pressure{}; // channel and poly pressure through the curve
};

// Fills `table` (made 6563 bytes long on first use, then reused) and answers true; false for no table.
bool buildNativeRoutingTable(const RoutingSnapshot& snapshot, std::vector<std::uint8_t>& table);

} // namespace brovane::synth_model

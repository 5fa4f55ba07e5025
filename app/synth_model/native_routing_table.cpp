#include "app/synth_model/native_routing_table.h"

#include <algorithm>

namespace brovane::synth_model {

bool buildNativeRoutingTable(const RoutingSnapshot& snapshot, std::vector<std::uint8_t>& table)
{
    using T = NativeRoutingTable;
    if (snapshot.blocked ||
        std::none_of(snapshot.autoChannel.begin(), snapshot.autoChannel.end(), [](bool a) { return a; }))
        return false;
    for (const RoutingPart& part : snapshot.parts)
        if (part.inUse && part.on && part.hasSound && part.hold)
            return false;

    table.resize(T::size);
    std::fill(table.begin(), table.end(), std::uint8_t{0});
    table[T::presentAt] = 1;
    for (std::size_t c = 0; c < 16; ++c)
        table[T::autoChannelsAt + c] = snapshot.autoChannel[c] ? 1 : 0;

    for (const RoutingPart& part : snapshot.parts) {
        if (!part.inUse || !part.on || !part.hasSound)
            continue;
        const std::size_t row = T::velocitiesAt + 128 * static_cast<std::size_t>(part.channel);
        for (std::size_t v = 1; v < 128; ++v)
            table[row + v] = part.velocity[v];
    }

    // -1: no breath controller.
    int breath = snapshot.breathController.value_or(-1);
    if (breath < 0 || breath > 127 || snapshot.mappedController[static_cast<std::size_t>(breath)])
        breath = -1;
    table[T::activeAt] = 1;
    for (const RoutingPart& part : snapshot.parts)
        table[T::partChannelsAt + static_cast<std::size_t>(part.channel)] = 1;
    for (const int n : {1, 11, 64})
        if (!snapshot.mappedController[static_cast<std::size_t>(n)] && breath != n && snapshot.ribbonController != n)
            table[T::controllersAt + static_cast<std::size_t>(n)] = 1;
    for (std::size_t v = 0; v < 128; ++v)
        table[T::pressuresAt + v] = snapshot.pressure[v];
    table[T::breathControllerAt] = breath < 0 ? std::uint8_t{255} : static_cast<std::uint8_t>(breath);

    for (int key = 0; key < 128; ++key) {
        const auto k = static_cast<std::size_t>(key);
        // Each part comes once per key, so no (part, note) pair can repeat; thirteen parts never pass 16 targets.
        int count = 0;
        for (const RoutingPart& part : snapshot.parts) {
            if (!part.coversKey[k])
                continue;
            const int note = key + part.noteOffset;
            if (note < 0 || note > 127 || count >= T::maxTargets)
                continue;
            const std::size_t slot = 16 * k + static_cast<std::size_t>(count);
            table[T::targetChannelsAt + slot] = static_cast<std::uint8_t>(part.channel);
            table[T::targetNotesAt + slot] = static_cast<std::uint8_t>(note);
            table[T::targetCountsAt + k] = static_cast<std::uint8_t>(++count);
        }
    }
    return true;
}

} // namespace brovane::synth_model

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
        std::copy(part.velocity.begin() + 1, part.velocity.end(), table.begin() + static_cast<std::ptrdiff_t>(row + 1));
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
    std::copy(snapshot.pressure.begin(), snapshot.pressure.end(),
              table.begin() + static_cast<std::ptrdiff_t>(T::pressuresAt));
    table[T::breathControllerAt] = breath < 0 ? std::uint8_t{255} : static_cast<std::uint8_t>(breath);

    // The keys of a part, with its note in range, form one run; between the ends of all runs every key has the
    // same targets. So the targets of a stretch are listed once, in part order, and copied to each of its keys.
    // Each part comes once per key, so no (part, note) pair repeats, and thirteen parts never pass sixteen targets.
    std::array<int, 2 * 13 + 2> edges{};
    std::array<std::pair<int, int>, 13> runs{};
    std::size_t edgeCount = 0;
    edges[edgeCount++] = 0;
    edges[edgeCount++] = 128;
    for (std::size_t j = 0; j < snapshot.parts.size(); ++j) {
        const RoutingPart& part = snapshot.parts[j];
        runs[j] = {0, -1};
        if (!part.inUse || !part.on || !part.hasSound)
            continue;
        runs[j] = {std::max({part.firstKey, 0, -part.noteOffset}),
                   std::min({part.lastKey, 127, 127 - part.noteOffset})};
        if (runs[j].first <= runs[j].second) {
            edges[edgeCount++] = runs[j].first;
            edges[edgeCount++] = runs[j].second + 1;
        }
    }
    std::sort(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(edgeCount));
    for (std::size_t e = 0; e + 1 < edgeCount; ++e) {
        const int from = edges[e];
        const int to = edges[e + 1];
        if (from == to)
            continue;
        // Unused slots stay 0: their channel is 0 and their note is masked away. Whole 16-byte rows keep the copy
        // of each key short.
        std::array<std::uint8_t, T::maxTargets> channels{};
        std::array<std::uint8_t, T::maxTargets> offsets{}; // modulo 256: the notes themselves stay in 0..127
        std::array<std::uint8_t, T::maxTargets> used{};
        std::size_t count = 0;
        for (std::size_t j = 0; j < snapshot.parts.size() && count < channels.size(); ++j)
            if (runs[j].first <= from && from <= runs[j].second) {
                channels[count] = static_cast<std::uint8_t>(snapshot.parts[j].channel);
                offsets[count] = static_cast<std::uint8_t>(snapshot.parts[j].noteOffset);
                used[count++] = 0xFF;
            }
        std::uint8_t* bytes = table.data();
        for (int key = from; key < to; ++key) {
            const auto k = static_cast<std::size_t>(key);
            bytes[T::targetCountsAt + k] = static_cast<std::uint8_t>(count);
            std::copy(channels.begin(), channels.end(), bytes + T::targetChannelsAt + 16 * k);
            std::array<std::uint8_t, T::maxTargets> notes{};
            for (std::size_t slot = 0; slot < notes.size(); ++slot)
                notes[slot] = static_cast<std::uint8_t>((key + offsets[slot]) & used[slot]);
            std::copy(notes.begin(), notes.end(), bytes + T::targetNotesAt + 16 * k);
        }
    }
    return true;
}

} // namespace brovane::synth_model

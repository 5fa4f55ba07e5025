#pragma once
// An engine for the device tests: it records what it is sent and renders a constant level.
#include "app/devices/midi_out_port.h"
#include "app/synth_engine/synth_engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace brovane::devices::test {

class FakeSynthEngine final : public synth_engine::SynthEngine {
  public:
    std::set<int> playable;                  // notes it has zones for
    std::vector<MidiMessage>* log = nullptr; // every message it handled
    std::optional<std::pair<int, bool>> gm;  // answer of gmProgramForSetSound
    int missed = 0;
    std::array<int, 16> msb{}, lsb{};
    std::int16_t level = 1000;
    // The settings its last block was rendered with, for a test on another thread.
    std::atomic<double> heardMasterVolume{-1};
    std::atomic<double> heardRoom{-1};

    void handleMidi(const std::vector<std::uint8_t>& m) override
    {
        if (log != nullptr)
            log->push_back(m);
        const int kind = m[0] & 0xF0;
        if (kind == 0x90 && m.size() >= 3 && m[2] > 0 && !playable.contains(m[1]))
            ++missed;
        if (kind == 0xB0 && m.size() >= 3 && m[1] == 0)
            msb[m[0] & 0x0F] = m[2];
        if (kind == 0xB0 && m.size() >= 3 && m[1] == 32)
            lsb[m[0] & 0x0F] = m[2];
    }
    void render(std::int16_t* samples, std::size_t count) override
    {
        heardMasterVolume.store(masterVolume, std::memory_order_relaxed);
        heardRoom.store(effects.room, std::memory_order_relaxed);
        std::fill(samples, samples + count, level);
    }
    int missedNotes() const override { return missed; }
    int bankMsb(int c) const override { return msb[static_cast<std::size_t>(c)]; }
    int bankLsb(int c) const override { return lsb[static_cast<std::size_t>(c)]; }
    std::optional<std::pair<int, bool>> gmProgramForSetSound(int, int, int) const override { return gm; }
};

} // namespace brovane::devices::test

// The arpeggiator: once per step, each part whose held keys are arpeggiated starts short voices of its
// arpeggiating zones, at the tempo of the engine's effects.
#include "app/synth_engine/engine_vectors.h"
#include "app/synth_engine/synth_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace brovane::synth_engine {
namespace {

// At most 128 held keys, four octave copies and the way back of "updown": a fixed array keeps a step free of
// allocation.
constexpr std::size_t sequenceCapacity = 128 * 4 * 2;

} // namespace

void SynthEngine::runArpeggiators(double blockSeconds)
{
    for (int channel = 0; channel < partCount; ++channel) {
        SynthChannelState& p = parts[static_cast<std::size_t>(channel)];
        if (!p.arpZone || p.arpNotes.empty())
            continue;
        const SynthZone& driver = *p.arpZone;
        const double stepSeconds = 60 / std::max(effects.bpm, 30.0) * driver.arpRate.value();
        p.arpClock += blockSeconds;
        if (p.arpClock < stepSeconds)
            continue;
        p.arpClock = std::isfinite(p.arpClock) ? p.arpClock - stepSeconds : 0;

        const ArpMode mode = driver.arpMode.value();
        std::array<int, sequenceCapacity> sequence{};
        std::size_t length = 0;
        const std::size_t held = std::min<std::size_t>(p.arpNotes.size(), 128);
        std::array<int, 128> keys{};
        std::copy_n(p.arpNotes.begin(), held, keys.begin());
        if (mode != ArpMode::Order)
            std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(held));
        const bool down = mode == ArpMode::Down;
        if (down)
            std::reverse(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(held));
        const int octaves = std::clamp(driver.arpOctaves, 1, 4);
        for (int k = 0; k < octaves; ++k)
            for (std::size_t i = 0; i < held; ++i)
                sequence[length++] = keys[i] + (down ? -12 : 12) * k;
        if (mode == ArpMode::UpDown && length >= 3)
            for (std::size_t i = length - 2; i >= 1; --i)
                sequence[length++] = sequence[i];

        std::array<int, 128> play{};
        std::size_t playCount = 0;
        if (mode == ArpMode::Chord) {
            std::copy_n(p.arpNotes.begin(), held, play.begin());
            playCount = held;
        }
        else if (mode == ArpMode::Random) {
            std::uniform_int_distribution<std::size_t> pick(0, length - 1);
            play[playCount++] = sequence[pick(random)];
        }
        else {
            play[playCount++] = sequence[static_cast<std::size_t>(p.arpStep) % length];
        }
        ++p.arpStep;

        for (std::size_t i = 0; i < playCount; ++i) {
            const int key = play[i];
            if (key < 0 || key > 127)
                continue;
            int velocity = p.arpVelocities[static_cast<std::size_t>(key)];
            if (velocity < 0)
                velocity = p.arpVelocities[static_cast<std::size_t>(p.arpNotes.back() & 0x7F)];
            if (velocity < 0)
                velocity = 100;
            resolveZonesInto(p.bankMsb, p.bankLsb, p.program, key, velocity, false, false, m_answered);
            for (const auto& zone : m_answered) {
                if (!zone || zone->arpMode.value() == ArpMode::Off || !zone->playable())
                    continue;
                SynthVoice& v = startVoice(zone, channel, key, velocity, 0, false);
                v.gateTime = std::max(zone->arpGate * stepSeconds, 0.01);
            }
        }
    }
}

} // namespace brovane::synth_engine

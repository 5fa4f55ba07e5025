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

double arpRateBeats(std::string_view rate)
{
    static constexpr std::pair<std::string_view, double> table[] = {
        {"1/4", 1}, {"1/8", 0.5}, {"1/8T", 1.0 / 3}, {"1/16", 0.25}, {"1/16T", 1.0 / 6}, {"1/32", 0.125}};
    for (const auto& [name, beats] : table)
        if (rate == name)
            return beats;
    return 0.25;
}

void SynthEngine::runArpeggiators(double blockSeconds)
{
    for (int channel = 0; channel < partCount; ++channel) {
        SynthChannelState& p = parts[static_cast<std::size_t>(channel)];
        if (!p.arpZone || p.arpNotes.empty())
            continue;
        const SynthZone& driver = *p.arpZone;
        const double stepSeconds = 60 / std::max(effects.bpm, 30.0) * arpRateBeats(driver.arpRate);
        p.arpClock += blockSeconds;
        if (p.arpClock < stepSeconds)
            continue;
        p.arpClock = std::isfinite(p.arpClock) ? p.arpClock - stepSeconds : 0;

        const std::string& mode = driver.arpMode;
        std::array<int, sequenceCapacity> sequence{};
        std::size_t length = 0;
        const std::size_t held = std::min<std::size_t>(p.arpNotes.size(), 128);
        std::array<int, 128> keys{};
        std::copy_n(p.arpNotes.begin(), held, keys.begin());
        if (mode != "order")
            std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(held));
        const bool down = mode == "down";
        if (down)
            std::reverse(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(held));
        const int octaves = std::clamp(driver.arpOctaves, 1, 4);
        for (int k = 0; k < octaves; ++k)
            for (std::size_t i = 0; i < held; ++i)
                sequence[length++] = keys[i] + (down ? -12 : 12) * k;
        if (mode == "updown" && length >= 3)
            for (std::size_t i = length - 2; i >= 1; --i)
                sequence[length++] = sequence[i];

        std::array<int, 128> play{};
        std::size_t playCount = 0;
        if (mode == "chord") {
            std::copy_n(p.arpNotes.begin(), held, play.begin());
            playCount = held;
        }
        else if (mode == "random") {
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
            int velocity = 100;
            if (const auto hit = p.arpVelocities.find(key); hit != p.arpVelocities.end())
                velocity = hit->second;
            else if (const auto last = p.arpVelocities.find(p.arpNotes.back()); last != p.arpVelocities.end())
                velocity = last->second;
            const ZoneList zones = resolveZones(p.bankMsb, p.bankLsb, p.program, key, velocity, false, false);
            for (const auto& zone : zones) {
                if (!zone || zone->arpMode == "off" || !zone->playable())
                    continue;
                SynthVoice& v = startVoice(zone, channel, key, velocity, 0, false);
                v.gateTime = std::max(zone->arpGate * stepSeconds, 0.01);
            }
        }
    }
}

} // namespace brovane::synth_engine

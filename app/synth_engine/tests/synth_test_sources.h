#pragma once
// In-test sounds for the engine: a source that answers every address with the zones a test gives it, and zone
// builders over looped sines, constant levels, noise and short recorded ramps.
#include "app/synth_engine/sound_source.h"
#include "app/synth_engine/synth_zone.h"

#include "testing/audio_measures.h"

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace brovane::synth_engine::test {

struct ScriptedSource final : SoundSource {
    std::function<ZoneList(int msb, int lsb, int program, int note, int velocity, bool isDrum)> answer;
    bool setSource = false;
    std::optional<std::pair<int, bool>> gm;
    std::function<bool(int note)> silentKey;
    mutable int asked = 0;

    std::string name() const override { return "scripted"; }
    ZoneList zonesFor(int msb, int lsb, int program, int note, int velocity, bool isDrum) const override
    {
        ++asked;
        return answer ? answer(msb, lsb, program, note, velocity, isDrum) : ZoneList{};
    }
    bool isSetSource() const override { return setSource; }
    std::optional<std::pair<int, bool>> gmSoundAt(int, int, int) const override { return gm; }
    bool isSilentDrumKey(int, int, int, int note, int) const override { return silentKey && silentKey(note); }
};

inline std::shared_ptr<const SampleFrames> frames(SampleFrames data)
{
    return std::make_shared<const SampleFrames>(std::move(data));
}

// A zone over the whole of `data`, looped end to end, with instant envelopes.
inline SynthZone zoneOver(std::shared_ptr<const SampleFrames> data, int sampleRate, int rootKey)
{
    SynthZone z;
    z.sampleData = std::move(data);
    z.end = static_cast<int>(z.sampleData.size());
    z.loopEnd = z.end;
    z.sampleRate = sampleRate;
    z.rootKey = rootKey;
    z.attack = 0;
    z.release = 0.05;
    return z;
}

// 440 Hz at A4: 100 frames a cycle at 44000 Hz, 44 cycles looped.
inline SynthZone sineZone(double amplitude = 16000)
{
    SampleFrames data(4400);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * i / 100.0)));
    return zoneOver(frames(std::move(data)), 44000, 69);
}

// A constant level: the output shows the envelope and the gains themselves.
inline SynthZone levelZone(std::int16_t level = 16000)
{
    return zoneOver(frames(SampleFrames(4800, level)), 48000, 60);
}

inline SynthZone noiseZone()
{
    SampleFrames data(48000 * 2);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(-12000, 12000);
    for (auto& d : data)
        d = static_cast<std::int16_t>(value(random));
    return zoneOver(frames(std::move(data)), 48000, 60);
}

inline ZonePtr share(SynthZone z)
{
    return std::make_shared<const SynthZone>(std::move(z));
}

// The lowest and the highest momentary frequency from 100 ms on, from zero crossings 10 ms apart.
inline std::pair<double, double> frequencySwing(const std::vector<double>& audio)
{
    double lowest = 1e9, highest = 0;
    for (std::size_t from = 4800; from + 480 <= audio.size(); from += 240) {
        double first = -1, last = -1;
        int crossings = 0;
        for (std::size_t i = from; i + 1 < from + 480; ++i) {
            const double a = audio[i], b = audio[i + 1];
            if (a < 0 && b >= 0) {
                const double at = static_cast<double>(i) + a / (a - b);
                if (first < 0)
                    first = at;
                last = at;
                ++crossings;
            }
        }
        const double f = (crossings - 1) * 48000 / (last - first);
        lowest = std::min(lowest, f);
        highest = std::max(highest, f);
    }
    return {lowest, highest};
}

} // namespace brovane::synth_engine::test

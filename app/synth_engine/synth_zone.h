#pragma once
// One playable sample zone: everything a voice needs to sound one layer of one note. Zones are immutable values
// shared between the sound that made them and the voices that play them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_engine {

using SampleFrames = std::vector<std::int16_t>;

struct SynthZone {
    std::shared_ptr<const SampleFrames> sampleData; // mono 16-bit frames; a stereo source is two zones
    int start = 0;
    int end = 0;
    int loopStart = 0;
    int loopEnd = 0;
    bool loopOn = true;
    int sampleRate = 44100;
    int rootKey = 60;
    double tuneCents = 0;
    double gain = 1.0;
    double pan = 0; // -1..1
    double attack = 0.002;
    double hold = 0;
    double decay = 0;
    double sustain = 1.0;
    double release = 0.08;
    double cutoffHz = 0; // 0 = no filter of its own
    double resonance = 0.707;
    double filterEnvAmount = 0; // octaves
    double lowCutHz = 0;
    double keyTrack = 0;
    std::optional<double> filterAttack; // none: the filter follows the amplitude envelope
    std::optional<double> filterDecay;
    std::optional<double> filterSustain;
    std::optional<double> filterRelease;
    bool filterSlope24 = false;
    double reverbSend = 0;
    double chorusSend = 0;
    double delaySend = 0;
    std::string effectKind = "none";
    double effectAmount = 0.5;
    double effectRate = 0.4;
    double eqLow = 0;
    double eqMid = 0;
    double eqMidHz = 1000;
    double eqHigh = 0;
    double velocitySense = 1.0;
    std::string role = "main"; // "main", "bendUp", "bendDown", "attack", "release", or an oscillator's name
    double atLevel = 0;
    double atCutoff = 0;
    double atVibrato = 0;
    double atPitch = 0;
    double velCutoff = 0;
    double velAttack = 0;
    std::string arpMode = "off";
    std::string arpRate = "1/16";
    int arpOctaves = 1;
    double arpGate = 0.6;

    // A copy with the changes `change` makes from tuneCents on; the sample and its bounds, rate and root key are
    // always those of this zone.
    template <class Change> SynthZone copyWith(Change change) const
    {
        SynthZone next = *this;
        change(next);
        next.sampleData = sampleData;
        next.start = start;
        next.end = end;
        next.loopStart = loopStart;
        next.loopEnd = loopEnd;
        next.loopOn = loopOn;
        next.sampleRate = sampleRate;
        next.rootKey = rootKey;
        return next;
    }

    // True when the zone can be read without leaving its data: data present, a rate above 0 and its start, end
    // and loop points inside the data.
    bool playable() const
    {
        const auto length = sampleData ? static_cast<long long>(sampleData->size()) : 0;
        return length > 0 && sampleRate > 0 && start >= 0 && start < end && end <= length && loopStart >= 0 &&
               loopStart <= length && loopEnd >= 0;
    }
};

using ZonePtr = std::shared_ptr<const SynthZone>;
using ZoneList = std::vector<ZonePtr>;

// One object, or the same sample list with the same start and root key.
inline bool sameZone(const SynthZone& a, const SynthZone& b)
{
    return &a == &b || (a.sampleData == b.sampleData && a.start == b.start && a.rootKey == b.rootKey);
}

} // namespace brovane::synth_engine

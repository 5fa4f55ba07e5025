#include "app/synth_engine/voice_effects.h"
#include "app/synth_engine/synth_zone.h"

#include <algorithm>

namespace brovane::synth_engine {

VoiceEffectBlock voiceEffectBlock(const SynthZone& zone, SynthVoice& v, double fs, double B, VoicePitchOffsets& pitch)
{
    constexpr double twoPi = 2 * std::numbers::pi;
    VoiceEffectBlock e;
    const VoiceEffect kind = zone.effectKind.value();
    const double a = zone.effectAmount;
    const double r = zone.effectRate;
    e.amount = a;
    e.rate = r;
    if (kind == VoiceEffect::None)
        return e;
    if (kind == VoiceEffect::Vibrato) {
        const double step = (r * 6 + 3) * twoPi * B;
        const double fade = std::min(1.0, v.envTime / 0.25);
        pitch.start = a * fade * std::sin(v.effectPhase);
        pitch.end = a * fade * std::sin(v.effectPhase + step);
        v.effectPhase = std::fmod(v.effectPhase + step, twoPi);
        return e;
    }
    if (kind == VoiceEffect::Trill) {
        const double step = (r * 11 + 3) * twoPi * B;
        const double interval = a >= 0.5 ? 2 : 1;
        pitch.start = std::sin(v.effectPhase) > 0 ? interval : 0;
        pitch.end = std::sin(v.effectPhase + step) > 0 ? interval : 0;
        v.effectPhase = std::fmod(v.effectPhase + step, twoPi);
        return e;
    }
    e.kind = kind;
    double k1 = 11, k0 = 0.5;
    if (kind == VoiceEffect::Ring) {
        k1 = 1200;
        k0 = 30;
    }
    else if (kind == VoiceEffect::Growl) {
        k1 = 40;
        k0 = 18;
    }
    e.lfoStep = (r * k1 + k0) * twoPi / fs;
    if (kind == VoiceEffect::Fuzz || kind == VoiceEffect::Drive) {
        e.drive = kind == VoiceEffect::Fuzz ? 60 * a + 1 : 14 * a + 1;
        e.normaliser = softTanh(e.drive * 0.5);
        e.smoothing = kind == VoiceEffect::Fuzz ? 0.35 : 0.6;
    }
    else if (kind == VoiceEffect::Crush) {
        e.levels = std::exp2(16 - 11 * a);
        e.holdFrames = std::round(30 * a) + 1;
    }
    else if (kind == VoiceEffect::Formant) {
        static constexpr double vowels[5][2] = {{800, 1150}, {400, 1600}, {270, 2300}, {450, 800}, {325, 700}};
        const double position = 4 * a;
        const int i = std::clamp(static_cast<int>(std::floor(position)), 0, 4);
        const int j = std::min(i + 1, 4);
        const double t = position - i;
        const double q = 10 * r + 4;
        e.first = svfCoefficients(vowels[i][0] + (vowels[j][0] - vowels[i][0]) * t, q, fs);
        e.second = svfCoefficients(vowels[i][1] + (vowels[j][1] - vowels[i][1]) * t, q, fs);
    }
    else if (kind == VoiceEffect::Autowah) {
        e.first = svfCoefficients(v.envLevel * 3200 * (1.2 * r + 0.4) + 250, 3.5, fs);
    }
    return e;
}

} // namespace brovane::synth_engine

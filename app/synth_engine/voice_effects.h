#pragma once
// The character effect a zone may carry, run by each of its voices on its own state: two kinds bend the pitch once
// per block, the others shape every frame between the zone equaliser and the output gain.
#include "app/synth_engine/synth_voice.h"
#include "app/synth_engine/voice_functions.h"

#include <cmath>
#include <numbers>

namespace brovane::synth_engine {

// What the frame rule of a sample kind reads, fixed for the block.
struct VoiceEffectBlock {
    VoiceEffect kind = VoiceEffect::None; // None also for the pitch kinds: they leave the frames alone
    double amount = 0, rate = 0;
    double lfoStep = 0;
    double drive = 1, normaliser = 1, smoothing = 0;
    double levels = 65536, holdFrames = 1;
    SvfCoefficients first, second;
};

struct VoicePitchOffsets {
    double start = 0, end = 0;
};

// The block set-up of the voice's effect; the pitch kinds move their phase here and give their offsets.
VoiceEffectBlock voiceEffectBlock(const SynthZone& zone, SynthVoice& voice, double sampleRate, double blockSeconds,
                                  VoicePitchOffsets& pitch);

// One frame of a sample kind, x on the 16-bit scale; the phase is reduced afterwards.
inline double voiceEffectFrame(const VoiceEffectBlock& e, SynthVoice& v, double x)
{
    constexpr double twoPi = 2 * std::numbers::pi;
    const double a = e.amount;
    const double z = x / 32768;
    switch (e.kind) {
    case VoiceEffect::Fold:
        x = std::sin(z * (5 * a + 1) * std::numbers::pi / 2) * 32768 * 0.8;
        break;
    case VoiceEffect::Tube: {
        const double s = z * (8 * a + 1);
        const double y = s >= 0 ? softTanh(s) : softTanh(0.6 * s) / 0.6;
        v.effectDrive += (y * 32768 * 0.75 - v.effectDrive) * (0.7 * e.rate + 0.25);
        x = v.effectDrive;
        break;
    }
    case VoiceEffect::Formant: {
        double low = 0;
        const double p1 = svfStep(e.first, v.effectFilter[0], v.effectFilter[1], x, low);
        const double p2 = svfStep(e.second, v.effectFilter[2], v.effectFilter[3], x, low);
        x = 0.25 * x + 1.6 * p1 + 1.1 * p2;
        break;
    }
    case VoiceEffect::Autowah: {
        double low = 0;
        svfStep(e.first, v.effectFilter[0], v.effectFilter[1], x, low);
        x = (1 - a) * x + 1.3 * a * low;
        break;
    }
    case VoiceEffect::Stutter: {
        const double target = std::sin(v.effectPhase) > 0 ? 1 : 1 - a;
        v.effectHold += (target - v.effectHold) * 0.01;
        v.effectPhase += e.lfoStep;
        x *= v.effectHold;
        break;
    }
    case VoiceEffect::Drive:
    case VoiceEffect::Fuzz: {
        const double y = softTanh(z * e.drive * 0.5);
        v.effectDrive += (y / e.normaliser * 32768 * 0.8 - v.effectDrive) * e.smoothing;
        x = v.effectDrive;
        break;
    }
    case VoiceEffect::Crush:
        if (v.effectHoldCounter <= 0) {
            v.effectHold = std::round(z * e.levels) / e.levels * 32768;
            v.effectHoldCounter = e.holdFrames;
        }
        v.effectHoldCounter -= 1;
        x = v.effectHold;
        break;
    case VoiceEffect::Growl: {
        const double y = x * (1 - (std::sin(v.effectPhase) + 1) * 0.5 * a * 0.9) / 32768 * (3 * a + 1);
        v.effectPhase += e.lfoStep;
        x = softTanh(y) * 32768 / (a + 1);
        break;
    }
    case VoiceEffect::Tremolo: {
        const double s = std::sin(v.effectPhase);
        v.effectPhase += e.lfoStep;
        x *= 1 - (s + 1) * 0.5 * a;
        break;
    }
    case VoiceEffect::Ring: {
        const double s = std::sin(v.effectPhase);
        v.effectPhase += e.lfoStep;
        x = (1 - a) * x + a * x * s;
        break;
    }
    default:
        break;
    }
    if (v.effectPhase > twoPi)
        v.effectPhase -= twoPi;
    return x;
}

} // namespace brovane::synth_engine

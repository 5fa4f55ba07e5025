// The render loop: part modulation, the voice pass, the part strips with their meters, mute and solo, the send
// buses and the soft-clipped 16-bit output; and the governor that thins voices when blocks take too long.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/voice_functions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brovane::synth_engine {
namespace {

constexpr double twoPi = 2 * std::numbers::pi;

double blockPeak(const std::vector<double>& left, const std::vector<double>& right, std::size_t frames)
{
    double peak = 0;
    for (std::size_t j = 0; j < frames; ++j)
        peak = std::max({peak, std::abs(left[j]), std::abs(right[j])});
    return peak / 32768.0;
}

double rampFraction(double time, double length)
{
    return std::clamp(time / length, 0.0, 1.0);
}

} // namespace

void SynthEngine::ensureWorkArrays(std::size_t frames)
{
    if (frames <= workFrames_)
        return;
    workFrames_ = frames;
    for (auto& side : mix_)
        side.assign(frames, 0.0);
    for (auto& pair : partBuffers_)
        for (auto& side : pair)
            side.assign(frames, 0.0);
    for (auto& bus : buses_)
        bus.assign(frames, 0.0);
}

void SynthEngine::render(std::int16_t* samples, std::size_t count)
{
    if (!loadGovernorOn) {
        voiceLimit = maxVoices;
        renderBlock(samples, count);
        return;
    }
    const std::int64_t started = clock_();
    renderBlock(samples, count);
    const std::int64_t elapsed = clock_() - started;
    const std::size_t frames = count / 2;
    if (frames == 0)
        return;
    const double load = static_cast<double>(elapsed) / (static_cast<double>(frames) * 1'000'000.0 / rate_);
    renderLoad = renderLoad * 0.8 + load * 0.2;
    governVoices(renderLoad);
}

void SynthEngine::governVoices(double load)
{
    const auto counted = [](const SynthVoice& v) { return !(v.releasing && v.releaseOverride > 0); };
    if (load > 0.75) {
        const int n = static_cast<int>(std::count_if(voices.begin(), voices.end(), counted));
        const int target = std::max(static_cast<int>(std::floor(n * 0.85)), 16);
        if (target < voiceLimit)
            voiceLimit = target;
        int excess = n - voiceLimit;
        if (excess <= 0)
            return;
        // Releasing voices go first, quietest first, then the oldest sounding ones. At most 96 voices: a fixed
        // array keeps the cut free of allocation.
        std::array<SynthVoice*, maxVoices + 1> victims{};
        std::size_t count = 0;
        for (auto& v : voices)
            if (counted(v) && v.releasing && count < victims.size())
                victims[count++] = &v;
        std::stable_sort(victims.begin(), victims.begin() + static_cast<std::ptrdiff_t>(count),
                         [](const SynthVoice* a, const SynthVoice* b) { return a->envLevel < b->envLevel; });
        for (auto& v : voices)
            if (counted(v) && !v.releasing && count < victims.size())
                victims[count++] = &v;
        // A cut fades out in 30 ms, also when the voice was already in a longer release of its own.
        for (std::size_t i = 0; i < count && excess > 0; ++i, --excess) {
            SynthVoice& v = *victims[i];
            v.releasing = true;
            v.sustained = false;
            v.releaseStartLevel = v.envLevel;
            v.releaseStartFilterEnv = v.filterEnvLevel;
            v.releaseTime = 0;
            v.releaseOverride = 0.03;
            ++stolenVoices;
        }
    }
    else if (load < 0.5 && voiceLimit < maxVoices) {
        ++voiceLimit;
    }
}

void SynthEngine::updatePartModulation(SynthChannelState& p, double blockSeconds)
{
    const JoystickSettings& b = p.bend;
    if (b.smooth < 1) {
        p.smoothedBend = p.pitchBend;
    }
    else {
        const double k = std::min(1.0, blockSeconds * 1000 / b.smooth);
        p.smoothedBend += (p.pitchBend - p.smoothedBend) * k;
        if (std::abs(p.pitchBend - p.smoothedBend) < 0.0001)
            p.smoothedBend = p.pitchBend;
    }
    p.vibratoPhaseStart = p.vibratoPhase;
    p.vibratoPhaseEnd = p.vibratoPhase + b.vibRate * twoPi * blockSeconds;
    p.vibratoPhase = std::fmod(p.vibratoPhaseEnd, twoPi);

    const double up = p.modWheel / 127.0;
    const double down = p.breath / 127.0;
    const double pressure = p.channelPressure;
    const auto amount = [&](const char* target) { return b.amountFor(target, up, down, pressure) / 100; };
    p.modVibrato = amount("vibrato");
    p.modPitch = amount("pitch");
    p.modTremolo = std::clamp(amount("tremolo"), 0.0, 1.0);
    p.modFilter = amount("filter");
    p.modMuted = std::clamp(amount("muted"), 0.0, 1.0);
    p.modGrowl = std::clamp(amount("growl"), 0.0, 1.0);

    const ControllerResponse& cr = controllerResponse;
    if (cr.breathActive() && controllerSeen) {
        const double x = cr.applyCurve(controllerValue);
        p.modVibrato += cr.breathAmount("vibrato") * 0.5 * x;
        p.modFilter += cr.breathAmount("filter") * (x - 1);
        p.modGrowl = std::clamp(p.modGrowl + cr.breathAmount("growl") * x, 0.0, 1.0);
        const double v = cr.breathAmount("volume");
        p.controllerGain = 1 - v + v * x;
    }
    else {
        p.controllerGain = 1;
    }
    if (cr.aftertouchActive() && pressure > 0) {
        p.modVibrato += cr.aftertouchAmount("vibrato") * 0.5 * pressure;
        p.modPitch += cr.aftertouchAmount("pitch") * 0.5 * pressure;
        p.modFilter += cr.aftertouchAmount("filter") * 0.7 * pressure;
        p.modGrowl = std::clamp(p.modGrowl + cr.aftertouchAmount("growl") * pressure, 0.0, 1.0);
        p.controllerGain *= 1 + cr.aftertouchAmount("volume") * 0.6 * pressure;
    }
}

void SynthEngine::renderBlock(std::int16_t* samples, std::size_t count)
{
    const std::size_t frames = count / 2;
    ensureWorkArrays(frames);
    const double blockSeconds = static_cast<double>(frames) / rate_;
    std::fill_n(mix_[0].begin(), frames, 0.0);
    std::fill_n(mix_[1].begin(), frames, 0.0);

    if (!sendsActive)
        sendsActive =
            std::any_of(voices.begin(), voices.end(), [](const SynthVoice& v) { return zoneHasSends(*v.zone); });
    if (sendsActive)
        for (auto& bus : buses_)
            std::fill_n(bus.begin(), frames, 0.0);
    const bool soloActive = std::any_of(strips.begin(), strips.end(), [](const MixerStrip& s) { return s.solo; });

    for (auto& p : parts)
        updatePartModulation(p, blockSeconds);

    partRendered_.fill(false);
    releaseStarts_.clear();
    for (auto& voice : voices) {
        const auto k = static_cast<std::size_t>(voice.part);
        if (!partRendered_[k]) {
            partRendered_[k] = true;
            std::fill_n(partBuffers_[k][0].begin(), frames, 0.0);
            std::fill_n(partBuffers_[k][1].begin(), frames, 0.0);
        }
        renderVoice(voice, frames, soloActive);
    }
    std::erase_if(voices, [](const SynthVoice& v) { return v.ended; });
    for (const auto& start : releaseStarts_)
        startReleaseLayers(start.part, start.note, start.layerKind);

    for (std::size_t k = 0; k < parts.size(); ++k) {
        MixerStrip& strip = strips[k];
        auto& left = partBuffers_[k][0];
        auto& right = partBuffers_[k][1];
        if (!partRendered_[k]) {
            if (strip.insertTailFrames <= 0) {
                partPeaks[k] *= 0.85;
                continue;
            }
            strip.insertTailFrames -= static_cast<long long>(frames);
            if (strip.insertTailFrames <= 0)
                strip.resetInserts();
            std::fill_n(left.begin(), frames, 0.0);
            std::fill_n(right.begin(), frames, 0.0);
        }
        else {
            strip.insertTailFrames = strip.hasInsert() ? 4LL * rate_ : 0;
        }
        // The strip's equaliser and inserts process here once they exist; until then a strip passes its part
        // unchanged.
        partPeaks[k] = std::max(partPeaks[k] * 0.85, blockPeak(left, right, frames));
        if (strip.mute || (soloActive && !strip.solo))
            continue;
        for (std::size_t j = 0; j < frames; ++j) {
            mix_[0][j] += left[j];
            mix_[1][j] += right[j];
        }
        if (!sendsActive)
            continue;
        const SynthChannelState& p = parts[k];
        const double levels[3] = {p.reverbSend, p.chorusSend, p.delaySend};
        for (std::size_t b = 0; b < 3; ++b) {
            if (levels[b] == 0)
                continue;
            for (std::size_t j = 0; j < frames; ++j) {
                buses_[b * 2][j] += left[j] * levels[b];
                buses_[b * 2 + 1][j] += right[j] * levels[b];
            }
        }
    }
    // The send effects and the master bus read the buses and the mix here once they exist.

    for (std::size_t j = 0; j < frames; ++j) {
        samples[2 * j] = pcm16SoftClip(mix_[0][j]);
        samples[2 * j + 1] = pcm16SoftClip(mix_[1][j]);
    }
    if (count % 2 != 0)
        samples[count - 1] = 0;
    outputPeak = std::max(outputPeak * 0.85, blockPeak(mix_[0], mix_[1], frames));
}

void SynthEngine::renderVoice(SynthVoice& v, std::size_t frames, bool soloActive)
{
    const SynthZone& z = *v.zone;
    SynthChannelState& p = parts[static_cast<std::size_t>(v.part)];
    const double fs = rate_;
    const double B = static_cast<double>(frames) / fs;
    const double T = 1 / fs;

    const double angle = (std::clamp(z.pan + p.pan, -1.0, 1.0) + 1) * std::numbers::pi / 4;
    const double leftGain = std::cos(angle);
    const double rightGain = std::sin(angle);

    if (v.crossfade == 1 && v.crossfadeGain <= 0) {
        v.ended = true;
        return;
    }
    const bool oneShot = v.role == ZoneRole::Attack || v.role == ZoneRole::Release;
    if (oneShot && !v.releasing && v.envTime >= z.attack + z.hold + z.decay)
        releaseVoice(v);
    if (!v.releasing && v.gateTime > 0) {
        v.gateTime -= B;
        if (v.gateTime <= 0)
            releaseVoice(v);
    }
    if (!v.releasing && v.retriggerTime > 0) {
        v.retriggerTime -= B;
        if (v.retriggerTime <= 0) {
            v.retriggerTime = 0;
            releaseVoice(v);
            releaseStarts_.push_back({v.part, v.note, v.layerKind});
        }
    }

    const bool pressureZone = z.atLevel != 0 || z.atCutoff != 0 || z.atVibrato != 0 || z.atPitch != 0;
    const double pressure =
        pressureZone ? std::max(p.channelPressure, p.polyPressure[static_cast<std::size_t>(v.note & 0x7F)]) : 0;
    const double bd = partBendDepth(p);
    const std::string& bendMode = partBendMode(p);

    // Gain for the block.
    double g = masterVolume * p.volume * p.expression * z.gain * v.velocityGain * p.controllerGain;
    if (v.layerKind >= 1 && v.layerKind <= 8)
        g *= harmonyLevel;
    else if (v.layerKind >= 10)
        g *= isoPadLevel;
    const double m = (p.vibratoPhaseStart + p.vibratoPhaseEnd) / 2 * 1.2;
    if (p.modTremolo > 0)
        g *= 1 - p.modTremolo * 0.8 * (std::sin(m) * 0.5 + 0.5);
    if (p.modMuted > 0)
        g *= 1 - p.modMuted * 0.45;
    if (p.modGrowl > 0)
        g *= 1 - p.modGrowl * 0.6 * (std::sin((p.vibratoPhaseStart + p.vibratoPhaseEnd) * 4.5) * 0.5 + 0.5);
    if (pressure > 0 && z.atLevel != 0)
        g *= std::max(0.0, z.atLevel * pressure + 1);
    if (v.role == ZoneRole::BendUp)
        g = p.smoothedBend > 0 && bendMode == "osc" ? g * bd : 0;
    else if (v.role == ZoneRole::BendDown)
        g = p.smoothedBend <= 0 && bendMode == "osc" ? g * bd : 0;
    else if (v.role == ZoneRole::Main && bd > 0) {
        if (bendMode == "osc") {
            if (p.smoothedBend > 0 ? p.hasBendUpLayer : p.hasBendDownLayer)
                g *= 1 - bd;
        }
        else if (bendMode == "tremolo") {
            g *= 1 - bd * 0.8 * (std::sin(m) * 0.5 + 0.5);
        }
        else if (bendMode == "muted") {
            g *= 1 - bd * 0.45;
        }
    }

    // Glide.
    const double G = v.glideOffset;
    double G2 = 0;
    if (G == 0) {
        G2 = 0;
    }
    else if (v.shapedGlideLength > 0) {
        v.shapedGlideTime += B;
        const double f = v.shapedGlideTime / v.shapedGlideLength;
        if (f >= 1) {
            G2 = 0;
        }
        else {
            G2 = v.shapedGlideStart *
                 (1 - glideCurveValue(v.glideCurve, f, v.glideDelay, v.glideOvershoot, v.glideTension));
            if (v.glideStep > 0 && G2 != 0)
                G2 = std::round(G2 / v.glideStep) * v.glideStep;
            if (G2 == 0)
                G2 = std::copysign(0.000000001, v.shapedGlideStart);
        }
    }
    else if (v.glideRate > 0) {
        G2 = std::abs(G) > v.glideRate * B ? G - v.glideRate * B * (G > 0 ? 1 : -1) : 0;
    }
    else {
        G2 = G * std::exp(-B / std::max(v.glideTau, 0.001));
        if (std::abs(G2) < 0.002)
            G2 = 0;
    }
    v.glideOffset = G2;

    // Crossfades and fades.
    double u0 = 1;
    double u1 = 1;
    if (v.crossfade != 0) {
        const double c = v.crossfadeSpan == 0 ? 1.0 : std::clamp(1 - G2 / v.crossfadeSpan, 0.0, 1.0);
        const double q = std::clamp((c - 0.35) / 0.3, 0.0, 1.0);
        u0 = v.crossfadeGain;
        u1 = v.crossfade == 1 ? std::cos(q * std::numbers::pi / 2) : std::sin(q * std::numbers::pi / 2);
        v.crossfadeGain = u1;
        if (q >= 1) {
            if (v.crossfade == 2)
                v.crossfade = 0;
            else
                v.crossfadeGain = 0;
        }
    }
    if (v.fadeInLength > 0) {
        u0 *= rampFraction(v.fadeInTime, v.fadeInLength);
        v.fadeInTime += B;
        const double f = rampFraction(v.fadeInTime, v.fadeInLength);
        u1 *= f;
        if (f >= 1)
            v.fadeInLength = 0;
    }
    if (v.fadeLength > 0) {
        const double L = v.fadeFromLevel;
        u0 *= L + (1 - L) * rampFraction(v.fadeTime, v.fadeLength);
        v.fadeTime += B;
        u1 *= L + (1 - L) * rampFraction(v.fadeTime, v.fadeLength);
        if (v.fadeTime >= v.fadeLength)
            v.fadeLength = 0;
    }

    // Pitch offsets at block start and end.
    double a = 0;
    double b = 0;
    if (p.modVibrato != 0) {
        const double w = std::max(p.bend.vibDelay / 1000.0, 0.001);
        a = std::min(1.0, v.envTime / w) * p.modVibrato * std::sin(p.vibratoPhaseStart);
        b = std::min(1.0, (v.envTime + B) / w) * p.modVibrato * std::sin(p.vibratoPhaseEnd);
    }
    a += p.modPitch;
    b += p.modPitch;
    if (bendMode == "vibrato" && bd > 0) {
        a += 0.6 * bd * std::sin(p.vibratoPhaseStart);
        b += 0.6 * bd * std::sin(p.vibratoPhaseEnd);
    }
    if (pressure > 0 && (z.atVibrato != 0 || z.atPitch != 0)) {
        a += z.atVibrato * pressure * std::sin(p.vibratoPhaseStart) + z.atPitch * 2 * pressure;
        b += z.atVibrato * pressure * std::sin(p.vibratoPhaseEnd) + z.atPitch * 2 * pressure;
    }
    const double common = partBendSemitones(p) + p.tuneCents / 100;
    a += common + G;
    b += common + G2;
    const double r0 = std::exp2(a / 12);
    const double r1 = std::exp2(b / 12);

    // Envelopes.
    const double A = z.attack * ccTimeFactor(p.attackTime) * (1 - z.velAttack * 0.9 * v.velocity / 127.0);
    const double H = z.hold;
    const double D = z.decay * ccTimeFactor(p.decayTime);
    const double R = z.release * ccTimeFactor(p.releaseTime);
    const double S = ccSustainLevel(p.sustainLevel, z.sustain);
    const bool filterEnv = z.filterAttack.has_value();
    if (filterEnv) {
        if (!v.releasing)
            v.filterEnvLevel =
                envelopeSegmentLevel(v.envTime, std::max(*z.filterAttack, 0.001), 0,
                                     std::max(z.filterDecay.value_or(0.3), 0.001), z.filterSustain.value_or(1));
        else
            v.filterEnvLevel = v.releaseStartFilterEnv *
                               std::max(0.0, 1 - v.releaseTime / std::max(z.filterRelease.value_or(R), 0.001));
    }

    // Cutoff.
    double F = z.cutoffHz;
    if (F <= 0)
        F = p.brightness >= 64 ? 0 : 16000;
    if (F > 0) {
        const double e = filterEnv ? v.filterEnvLevel : v.envLevel;
        const double k = (p.brightness - 64) / 64.0 * 6 + z.filterEnvAmount * e + z.keyTrack * (v.note - 60) / 12.0 +
                         z.velCutoff * 3 * (v.velocity / 127.0 - 1) + z.atCutoff * 4 * pressure;
        F *= std::exp2(k);
    }
    if (v.role == ZoneRole::Main && bendMode == "muted" && bd > 0)
        F = (F > 0 ? F : 16000) * std::exp2(-5 * bd);
    if (p.modMuted > 0 && v.role == ZoneRole::Main)
        F = (F > 0 ? F : 16000) * std::exp2(-5 * p.modMuted);
    if (p.modFilter != 0 && F > 0)
        F *= std::exp2(3 * p.modFilter);
    const bool lowPass = F > 0 && F < 0.45 * fs;
    double c1 = 0, c2 = 0, c3 = 0;
    if (lowPass) {
        const double q = std::clamp(z.resonance * std::exp2((p.resonance - 64) / 21.0), 0.5, 12.0);
        const double gg = std::tan(std::numbers::pi * std::max(F, 20.0) / fs);
        c1 = 1 / (1 + gg * (gg + 1 / q));
        c2 = gg * c1;
        c3 = gg * c2;
    }
    else {
        v.lp1a = v.lp1b = v.lp2a = v.lp2b = 0;
    }
    const bool slope24 = lowPass && z.filterSlope24;
    const bool lowCut = z.lowCutHz > 0;
    const double lc = lowCut ? 1 / (twoPi * z.lowCutHz / fs + 1) : 0;
    if (zoneHasEq(z) && !v.zoneEq)
        v.zoneEq = zoneEqInit(z, fs);
    ZoneEq* eq = v.zoneEq ? &*v.zoneEq : nullptr;

    const MixerStrip& strip = strips[static_cast<std::size_t>(v.part)];
    const bool sends = sendsActive && zoneHasSends(z) && !strip.mute && (!soloActive || strip.solo);
    const bool looping = z.loopOn && z.loopStart < z.loopEnd && z.loopEnd <= static_cast<int>(z.sampleData->size());

    const std::int16_t* data = z.sampleData->data();
    double* outL = partBuffers_[static_cast<std::size_t>(v.part)][0].data();
    double* outR = partBuffers_[static_cast<std::size_t>(v.part)][1].data();
    const double loopLength = z.loopEnd - z.loopStart;
    const double N = static_cast<double>(frames);
    double u = u0;
    double r = r0;
    const double du = (u1 - u0) / N;
    const double dr = (r1 - r0) / N;
    const double R2 = v.releaseOverride > 0 ? v.releaseOverride : R;

    for (std::size_t j = 0; j < frames; ++j) {
        if (looping)
            while (v.position >= z.loopEnd)
                v.position -= loopLength;
        const auto i = static_cast<long long>(std::floor(v.position));
        const bool wrap = looping && i + 1 >= z.loopEnd;
        if (!wrap && i + 1 >= z.end) {
            v.ended = true;
            return;
        }
        const double s0 = data[i];
        const double s1 = wrap ? data[z.loopStart] : data[i + 1];

        double level = 0;
        if (!v.releasing) {
            v.envTime += T;
            const double t = v.envTime;
            if (t < A)
                level = t / A;
            else if (t < A + H)
                level = 1;
            else if (t >= A + H + D)
                level = S;
            else
                level = 1 - (t - A - H) * (1 - S) / D;
        }
        else {
            v.releaseTime += T;
            level = R2 > 0 ? v.releaseStartLevel * (1 - v.releaseTime / R2) : 0;
            if (level <= 0) {
                v.envLevel = 0;
                v.ended = true;
                return;
            }
        }
        v.envLevel = level;

        double x = s0 + (s1 - s0) * (v.position - static_cast<double>(i));
        if (lowCut) {
            const double y = lc * (v.lowCutOut + x - v.lowCutIn);
            v.lowCutIn = x;
            v.lowCutOut = y;
            x = y;
        }
        if (lowPass) {
            const auto stage = [&](double& st1, double& st2) {
                const double d = x - st2;
                const double bp = c1 * st1 + c2 * d;
                const double lp = st2 + c2 * st1 + c3 * d;
                st1 = 2 * bp - st1;
                st2 = 2 * lp - st2;
                x = lp;
            };
            stage(v.lp1a, v.lp1b);
            if (slope24)
                stage(v.lp2a, v.lp2b);
        }
        if (eq != nullptr) {
            if (eq->lowOn)
                x = eq->low.processSample(x);
            if (eq->midOn)
                x = eq->mid.processSample(x);
            if (eq->highOn)
                x = eq->high.processSample(x);
        }
        const double out = x * g * v.envLevel * u;
        outL[j] += out * leftGain;
        outR[j] += out * rightGain;
        if (sends) {
            const double sendLevels[3] = {z.reverbSend, z.chorusSend, z.delaySend};
            for (std::size_t bus = 0; bus < 3; ++bus) {
                if (sendLevels[bus] > 0) {
                    buses_[bus * 2][j] += out * leftGain * sendLevels[bus];
                    buses_[bus * 2 + 1][j] += out * rightGain * sendLevels[bus];
                }
            }
        }
        v.position += v.step * r;
        u += du;
        r += dr;
    }
}

} // namespace brovane::synth_engine

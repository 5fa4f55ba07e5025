#include "plugins/synth/voice_engine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <span>
#include <string_view>

namespace brovane::plugins::synth {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// Where an SF2 envelope ends: 100 dB below full scale.
constexpr double envelopeFloor = 1e-5;
// How long a voice cut by its exclusive class takes to fall those 100 dB.
constexpr double cutSeconds = 0.005;

// The per-frame factor of a fall of 100 dB in `seconds`, linear in dB.
double fallPerFrame(double seconds, double rate)
{
    return seconds > 0 ? std::exp(std::log(envelopeFloor) / (seconds * rate)) : 0.0;
}

// CC7 and CC11 as the SF2 default modulators have them: 960 cB over the concave curve, which is 40 log10 of the
// value in dB (64 gives -11.9 dB).
float concaveGain(float value)
{
    const float v = std::clamp(value, 0.0f, 1.0f);
    return v * v;
}

bool covers(const SoundZone& zone, int note, int vel)
{
    return zone.keyLo <= note && note <= zone.keyHi && zone.velLo <= vel && vel <= zone.velHi;
}

bool hasZoneFor(const LibrarySound& sound, int note, int vel)
{
    return std::any_of(sound.zones.begin(), sound.zones.end(),
                       [&](const SoundZone& z) { return covers(z, note, vel); });
}

// The same test as makeSoundKey(sound) == key, without building the text: it runs on the audio thread.
bool keyNames(const LibrarySound& sound, std::string_view key)
{
    char number[16];
    for (const std::int32_t value : {sound.bank, sound.program}) {
        const auto [end, error] = std::to_chars(number, number + sizeof number, value);
        const std::string_view digits(number, static_cast<std::size_t>(end - number));
        if (error != std::errc() || !key.starts_with(digits) || key.size() <= digits.size() ||
            key[digits.size()] != ':')
            return false;
        key.remove_prefix(digits.size() + 1);
    }
    return key == sound.name;
}

// Filter states this small are heard as silence and would turn into denormal numbers on the way to 0.
constexpr double filterFloor = 1e-12;
// How many frames lie between a modulated voice's control points: its cutoff keeps its coefficients that long,
// and its pitch and LFO gain ramp over it.
constexpr int controlFrames = 32;

double centsToHz(double cents)
{
    return 8.176 * std::exp2(cents / 1200);
}

// The trapezoidal state-variable low-pass at `hz` (held to 20 Hz .. 0.45 of the rate) and resonance q.
void setLowPass(Voice& voice, double hz, double rate)
{
    const double g = std::tan(std::numbers::pi * std::clamp(hz, 20.0, 0.45 * rate) / rate);
    voice.filterA1 = 1 / (1 + g * (g + 1 / voice.filterQ));
    voice.filterA2 = g * voice.filterA1;
    voice.filterA3 = g * voice.filterA2;
}

// The SF2 modulation envelope: delay, a convex attack, hold, then decay and release that move by the whole range
// in their times, linearly, the decay down to the sustain level. `modReleaseLevel` is where the release began.
double modEnvelope(const SoundZone& z, const Voice& v, double envTime, double releaseTime)
{
    if (v.releasing)
        return z.modRelease > 0 ? std::max(0.0, v.modReleaseLevel - releaseTime / z.modRelease) : 0.0;
    double t = envTime - z.modDelay;
    if (t < 0)
        return 0;
    if (t < z.modAttack) {
        // The format's convex curve (the complement of its 96 dB concave one), so that a cutoff or a pitch
        // it moves rises about linearly in Hz: 0 up to 0.4 % of the attack, half-way at about 6 %.
        const double x = t / z.modAttack;
        return x > 0 ? std::max(0.0, 1 + 5.0 / 12.0 * std::log10(x)) : 0.0;
    }
    t -= z.modAttack;
    if (t < v.modHoldSeconds)
        return 1;
    t -= v.modHoldSeconds;
    return v.modDecaySeconds > 0 ? std::max<double>(z.modSustain, 1 - t / v.modDecaySeconds) : z.modSustain;
}

// An SF2 LFO's value, -1 .. 1, `t` s after the note-on: 0 through its delay, then a triangle rising from 0.
double triangleLfo(double t, double delay, double hz)
{
    if (t <= delay)
        return 0;
    const double x = (t - delay) * hz;
    const double phase = x - std::floor(x);
    return phase < 0.25 ? 4 * phase : phase < 0.75 ? 2 - 4 * phase : 4 * phase - 4;
}

// The release starts from the level the voice plays at, its first ramp from the key's release on.
void startRelease(Voice& voice)
{
    voice.releaseLevel = voice.envLevel;
    voice.releaseTime = 0;
    voice.releasing = true;
    voice.envLeft = 0;
    voice.envSilent = false;
}

// The exact level envelope `envTime` s into the note or, once released, `releaseTime` s into the release, where
// `fall` is the per-frame factor of an SF2 decay and `releaseFall` of an SF2 release; below 0 where the note has
// fallen silent for good.
double envelopeAt(const SoundZone& z, const Voice& v, double envTime, double releaseTime, double releaseSeconds,
                  double fall, double releaseFall, double rate)
{
    if (v.releasing) {
        if (z.soundFont) {
            const double level = v.releaseLevel * std::pow(releaseFall, releaseTime * rate);
            return level < envelopeFloor ? -1 : level;
        }
        const double level = releaseSeconds > 0 ? (1.0 - releaseTime / releaseSeconds) * v.releaseLevel : 0.0;
        return level <= 1e-9 ? -1 : level;
    }
    const double delayEnd = z.soundFont ? z.delay : 0.0;
    const double attackEnd = delayEnd + z.attack;
    const double holdEnd = attackEnd + v.holdSeconds;
    if (envTime < delayEnd)
        return 0;
    if (envTime < attackEnd)
        return (envTime - delayEnd) / z.attack;
    if (envTime < holdEnd)
        return 1;
    if (z.soundFont) {
        // The decay falls 100 dB over its time and stops where it meets the sustain level; a note whose sustain
        // lies 100 dB down or more has ended there.
        const double level = std::max<double>(z.sustain, std::pow(fall, (envTime - holdEnd) * rate));
        return level < envelopeFloor ? -1 : level;
    }
    if (envTime < holdEnd + v.decaySeconds)
        return 1 - (envTime - holdEnd) * (1.0 - z.sustain) / v.decaySeconds;
    return z.sustain;
}

bool movesByModLfo(const SoundZone& z)
{
    return z.modLfoToPitch != 0 || z.modLfoToCutoff != 0 || z.modLfoToVolume != 0;
}

// What a modulated voice's ramps head for at a control point.
struct ModulationTarget {
    double pitchFactor = 1;
    double lfoGain = 1;
};

// The modulators `envTime` and `releaseTime` into the note (the envelope's two clocks, the second running only
// once the key is up): the pitch factor and the LFO's gain as targets; a moving cutoff takes the value at once.
ModulationTarget modulatorsAt(Voice& v, const SoundZone& z, double envTime, double releaseTime, double rate,
                              double vibratoCents)
{
    const double noteTime = envTime + releaseTime;
    const double modEnv = z.modEnvToPitch != 0 || z.modEnvToCutoff != 0 ? modEnvelope(z, v, envTime, releaseTime) : 0.0;
    v.modLevel = modEnv;
    const double vibDepth = z.vibLfoToPitch + vibratoCents;
    const double vib = vibDepth != 0 ? triangleLfo(noteTime, z.vibLfoDelay, z.vibLfoHz) : 0.0;
    const double mod = movesByModLfo(z) ? triangleLfo(noteTime, z.modLfoDelay, z.modLfoHz) : 0.0;
    ModulationTarget target;
    const double cents = vib * vibDepth + mod * z.modLfoToPitch + modEnv * z.modEnvToPitch;
    if (cents != 0)
        target.pitchFactor = std::exp2(cents / 1200);
    if (z.modLfoToVolume != 0)
        target.lfoGain = std::pow(10.0, mod * z.modLfoToVolume / 200);
    if (v.filterMoves)
        setLowPass(v, centsToHz(v.cutoffCents + modEnv * z.modEnvToCutoff + mod * z.modLfoToCutoff), rate);
    return target;
}

} // namespace

double soundFontCutoffCents(const SoundZone& zone)
{
    return std::clamp(static_cast<double>(zone.cutoffCents), 1500.0, 13500.0);
}

std::string makeSoundKey(const LibrarySound& sound)
{
    return std::to_string(sound.bank) + ":" + std::to_string(sound.program) + ":" + sound.name;
}

bool isDrumKitSound(const LibrarySound& sound)
{
    return sound.bank == 128 || (sound.bank >= 15360 && sound.bank <= 15487);
}

Synth::Synth()
{
    effects.prepare(sampleRate);
}

Synth::~Synth()
{
    stopPresetWorker();
    delete pendingKeys.exchange(nullptr);
    delete retiredKeys.exchange(nullptr);
    // Only a worker that ends its own synth is still joinable here; it stops at the end of its round.
    if (worker.joinable())
        worker.detach();
}

void Synth::pickUpLibrary()
{
    const Library* next = librarySlot.take(library.raw);
    if (next == library.raw)
        return;
    stopVoices();
    library.raw = next;
}

void Synth::setSampleRate(double rate)
{
    sampleRate = rate;
    effects.prepare(rate);
}

void Synth::stopVoices(int channel)
{
    for (Voice& voice : voices) {
        if (channel < 0 || voice.channel == channel)
            voice.active = false;
    }
}

void Synth::releaseSustainedVoices(int channel)
{
    for (Voice& voice : voices) {
        if (voice.active && voice.channel == channel && !voice.held && !voice.releasing) {
            startRelease(voice);
        }
    }
}

bool Synth::isDrumChannel(int channel) const
{
    return channel == 9 || channels[static_cast<std::size_t>(channel)].bankMsb.load(relaxed) == 120;
}

const LibrarySound* Synth::findSound(int channel) const
{
    if (!library || library->sounds.empty() || channel < 0 || channel >= channelCount)
        return nullptr;
    const std::vector<LibrarySound>& sounds = library->sounds;
    const ChannelSettings& ch = channels[static_cast<std::size_t>(channel)];
    const std::int32_t msb = ch.bankMsb.load(relaxed);
    const std::int32_t lsb = ch.bankLsb.load(relaxed);
    const std::int32_t program = ch.program.load(relaxed);
    auto first = [&](auto&& wanted) -> const LibrarySound* {
        const auto it = std::find_if(sounds.begin(), sounds.end(), wanted);
        return it == sounds.end() ? nullptr : &*it;
    };
    auto byBankAndProgram = [&](std::int32_t bank, std::int32_t prog) {
        return first([&](const LibrarySound& s) { return s.bank == bank && s.program == prog; });
    };

    if (!ch.soundKey.empty()) {
        if (const LibrarySound* s =
                first([&](const LibrarySound& candidate) { return keyNames(candidate, ch.soundKey); }))
            return s;
    }
    if (const LibrarySound* s = byBankAndProgram(msb * 128 + lsb, program))
        return s;
    if (isDrumChannel(channel)) {
        if (const LibrarySound* s = byBankAndProgram(128, program))
            return s;
        if (const LibrarySound* s = byBankAndProgram(128, 0))
            return s;
        if (const LibrarySound* s = first(isDrumKitSound))
            return s;
    }
    for (const std::int32_t bank : {lsb, msb, 0}) {
        if (const LibrarySound* s = byBankAndProgram(bank, program))
            return s;
    }
    if (const LibrarySound* s = first([](const LibrarySound& candidate) { return !isDrumKitSound(candidate); }))
        return s;
    return &sounds.front();
}

Voice& Synth::freeVoice()
{
    const auto sounding = std::span(voices).first(voiceCount);
    for (Voice& voice : sounding) {
        if (!voice.active)
            return voice;
    }
    // All sound: the quietest released voice goes first, else the held ones in turn.
    Voice* stolen = nullptr;
    for (Voice& voice : sounding)
        if (voice.releasing && (stolen == nullptr || voice.level < stolen->level))
            stolen = &voice;
    if (stolen == nullptr) {
        stolen = &voices[static_cast<std::size_t>(stealIndex)];
        stealIndex = (stealIndex + 1) % voiceCount;
    }
    // It fades out from a slot of its own, so the new note never cuts it off with a click. With every slot
    // fading, the one furthest down gives way.
    const auto fades = std::span(voices).subspan(voiceCount);
    Voice* slot = &fades.front();
    for (Voice& fade : fades) {
        if (!fade.active) {
            slot = &fade;
            break;
        }
        if (fade.fadeGain < slot->fadeGain)
            slot = &fade;
    }
    *slot = *stolen;
    slot->held = false;
    slot->fadeGain = 1;
    slot->fadeStep = 1 / (stealFadeSeconds * sampleRate);
    return *stolen;
}

void Synth::noteOn(int channel, int note, float velocity)
{
    if (channel < 0 || channel >= channelCount)
        return;
    const LibrarySound* sound = findSound(channel);
    if (sound == nullptr)
        return;
    ChannelSettings& ch = channels[static_cast<std::size_t>(channel)];
    const int vel = static_cast<int>(std::round(velocity * 127.0f));
    const bool drum = isDrumChannel(channel) || sound->bank == 128;
    double cents = 0;
    bool glides = false;
    const std::int32_t lastNote = ch.lastNote.load(relaxed);
    if (!drum) {
        const int degree = ((note - tonic.load(relaxed)) % 12 + 12) % 12;
        cents = tuningCents[static_cast<std::size_t>(degree)].load(relaxed);
        glides = ch.glideOn.load(relaxed) && ch.glideTime.load(relaxed) > 0 && lastNote >= 0 && lastNote != note;
    }
    if (ch.soundKey.empty() && !hasZoneFor(*sound, note, vel) && isDrumChannel(channel)) {
        const auto kit = std::find_if(library->sounds.begin(), library->sounds.end(), [&](const LibrarySound& s) {
            return isDrumKitSound(s) && hasZoneFor(s, note, vel);
        });
        if (kit != library->sounds.end())
            sound = &*kit;
    }
    // A note of an exclusive class cuts the channel's voices of that class before its own start.
    for (const SoundZone& zone : sound->zones) {
        if (zone.exclusiveClass == 0 || !covers(zone, note, vel))
            continue;
        for (Voice& voice : voices) {
            if (voice.active && voice.channel == channel && voice.zone->exclusiveClass == zone.exclusiveClass &&
                !voice.cut) {
                voice.held = false;
                voice.cut = true;
                startRelease(voice);
            }
        }
    }
    for (const SoundZone& zone : sound->zones) {
        if (!covers(zone, note, vel))
            continue;
        Voice& voice = freeVoice();
        voice = Voice{};
        voice.active = true;
        voice.held = true;
        voice.zone = &zone;
        voice.channel = channel;
        voice.note = note;
        voice.position = zone.start;
        voice.step = std::pow(2.0, (note - zone.rootKey + (cents + zone.tuneCents) / 100.0) / 12.0) * zone.sampleRate /
                     sampleRate;
        voice.velocityGain = velocity * velocity;
        // Key 60 keeps the zone's times; each key away from it moves them by the zone's timecents per key, held to
        // the ranges of the hold and decay generators.
        const auto keyed = [&](float seconds, float perKey, double longest) {
            if (perKey == 0)
                return static_cast<double>(seconds);
            const double timecents = 1200 * std::log2(seconds) + (60 - note) * static_cast<double>(perKey);
            return std::exp2(std::clamp(timecents, -12000.0, longest) / 1200);
        };
        voice.holdSeconds = keyed(zone.hold, zone.keyToHold, 5000);
        voice.decaySeconds = keyed(zone.decay, zone.keyToDecay, 8000);
        if (zone.soundFont) {
            // The filter stays out where it is open for the whole note: at or above the generator's top (or the
            // rate's limit) with no envelope to bring it down and no LFO swinging it below the top (an LFO swings
            // both ways).
            const double cutoff = soundFontCutoffCents(zone);
            const double lfoSwing = std::abs(zone.modLfoToCutoff);
            voice.filterMoves = zone.modEnvToCutoff < 0 || (zone.modEnvToCutoff > 0 && cutoff < 13500) ||
                                (lfoSwing > 0 && cutoff - lfoSwing < 13500);
            voice.filtered = voice.filterMoves || (cutoff < 13500 && centsToHz(cutoff) < 0.45 * sampleRate);
            voice.modHoldSeconds = keyed(zone.modHold, zone.modKeyToHold, 5000);
            voice.modDecaySeconds = keyed(zone.modDecay, zone.modKeyToDecay, 8000);
            if (voice.filtered) {
                // Its Q is the SF2 resonance over the flat 0.707.
                voice.cutoffCents = cutoff;
                voice.filterQ = 0.707 * std::pow(10.0, zone.filterQ / 200.0);
                setLowPass(voice, centsToHz(cutoff), sampleRate);
            }
            voice.modulated = voice.filterMoves || zone.vibLfoToPitch != 0 || zone.modLfoToPitch != 0 ||
                              zone.modEnvToPitch != 0 || zone.modLfoToVolume != 0;
        }
        if (glides) {
            voice.glideOffset = lastNote - note;
            voice.glideStep = -(lastNote - note) / (ch.glideTime.load(relaxed) * sampleRate);
        }
    }
    if (!drum)
        ch.lastNote.store(note, relaxed);
}

void Synth::noteOff(int channel, int note)
{
    if (channel < 0 || channel >= channelCount)
        return;
    const bool sustained = channels[static_cast<std::size_t>(channel)].sustain.load(relaxed);
    for (Voice& voice : voices) {
        if (!voice.active || voice.channel != channel || voice.note != note || voice.releasing || !voice.held)
            continue;
        voice.held = false;
        if (!sustained) {
            startRelease(voice);
        }
    }
}

void Synth::renderSlice(float* left, float* right, int frames)
{
    for (int done = 0; done < frames; done += maxChunk)
        renderChunk(left + done, right + done, std::min(maxChunk, frames - done));
}

void Synth::renderChunk(float* left, float* right, int frames)
{
    const bool on[3] = {effectValues[reverbOn].load(relaxed) >= 0.5f, effectValues[delayOn].load(relaxed) >= 0.5f,
                        effectValues[chorusOn].load(relaxed) >= 0.5f};
    for (int e = 0; e < 3; ++e) {
        if (on[e] && !effectWasOn[e]) {
            if (e == 0)
                effects.clearReverb();
            else if (e == 1)
                effects.clearDelay();
            else
                effects.clearChorus();
        }
        effectWasOn[e] = on[e];
        if (on[e])
            std::fill(sendBuffers[e], sendBuffers[e] + frames, 0.0f);
    }
    mixVoices(left, right, frames, on[0], on[1], on[2]);
    if (on[0])
        effects.processReverb(sendBuffers[0], left, right, frames, effectValues[reverbLevel].load(relaxed),
                              effectValues[reverbSize].load(relaxed));
    if (on[1])
        effects.processDelay(sendBuffers[1], left, right, frames, effectValues[delayTime].load(relaxed),
                             effectValues[delayFeedback].load(relaxed), effectValues[delayLevel].load(relaxed));
    if (on[2])
        effects.processChorus(sendBuffers[2], left, right, frames, effectValues[chorusLevel].load(relaxed));
}

void Synth::mixVoices(float* left, float* right, int frames, bool reverb, bool delay, bool chorus)
{
    const double dt = 1.0 / sampleRate;
    for (Voice& voice : voices) {
        if (!voice.active)
            continue;
        const SoundZone& z = *voice.zone;
        const std::int16_t* x = z.samples;
        if (x == nullptr) {
            voice.active = false;
            continue;
        }
        const ChannelSettings& ch = channels[static_cast<std::size_t>(voice.channel)];
        // A bank's own sends add to the channel's, up to the whole signal.
        const float sendR = reverb ? std::min(1.0f, ch.reverbSend.load(relaxed) + z.reverbSend) : 0.0f;
        const float sendD = delay ? ch.delaySend.load(relaxed) : 0.0f;
        const float sendC = chorus ? std::min(1.0f, ch.chorusSend.load(relaxed) + z.chorusSend) : 0.0f;
        const bool sends = sendR > 0 || sendD > 0 || sendC > 0;
        const float bendSemitones = ch.bendSemitones.load(relaxed);
        const double bend = bendSemitones != 0 ? std::pow(2.0, bendSemitones / 12.0) : 1.0;
        const float p = std::clamp(ch.pan.load(relaxed) + z.pan, -1.0f, 1.0f);
        const double angle = (p + 1.0) * std::numbers::pi / 4.0;
        const auto gainL = static_cast<float>(std::cos(angle));
        const auto gainR = static_cast<float>(std::sin(angle));
        const float controllers =
            z.soundFont ? concaveGain(ch.midiVolume.load(relaxed)) * concaveGain(ch.expression.load(relaxed))
                        : ch.midiVolume.load(relaxed) * ch.expression.load(relaxed);
        const float gain = ch.volume.load(relaxed) * controllers * z.gain * voice.velocityGain * 0.7f / 32768.0f;
        const bool loops = z.loop && z.loopEnd > z.loopStart && !(z.loopUntilRelease && voice.releasing);
        const double lastReadable = static_cast<double>(z.end) - 1; // frame i needs frame i + 1
        const double loopLength = static_cast<double>(z.loopEnd) - z.loopStart;
        const double releaseSeconds = voice.cut ? cutSeconds : z.release;
        const double decayFactor = z.soundFont ? fallPerFrame(voice.decaySeconds, sampleRate) : 0.0;
        const double releaseFactor = z.soundFont ? fallPerFrame(releaseSeconds, sampleRate) : 0.0;
        const double rampAhead = envelopeRampFrames * dt;
        const double attackEnd = (z.soundFont ? z.delay : 0.0) + z.attack;
        float* const reverbBus = sends && reverb ? sendBuffers[0] : nullptr;
        float* const delayBus = sends && delay ? sendBuffers[1] : nullptr;
        float* const chorusBus = sends && chorus ? sendBuffers[2] : nullptr;
        const double baseInc = voice.step * bend;

        // The voice's state lives in locals while the piece renders: the outputs may alias it as far as the compiler
        // knows, and would otherwise force every field through memory at every frame.
        double position = voice.position;
        double envTime = voice.envTime;
        double releaseTime = voice.releaseTime;
        double glideOffset = voice.glideOffset;
        float envLevel = voice.envLevel;
        double level = voice.level;
        int envLeft = voice.envLeft;
        double envStep = voice.envStep, envTarget = voice.envTarget;
        bool envSilent = voice.envSilent;
        const double fadeStep = voice.fadeStep;
        double fadeGain = voice.fadeGain;
        const bool filtered = voice.filtered;
        double a1 = voice.filterA1, a2 = voice.filterA2, a3 = voice.filterA3;
        double s1 = voice.filterS1, s2 = voice.filterS2;
        // A bank zone's default modulators: the wheel and channel pressure each add up to 50 cents to its vibrato
        // LFO's depth, each read as its MIDI value over 128. A voice they move is modulated while they do, and
        // until its pitch is back where it was.
        const double vibratoCents =
            z.soundFont ? 50 * 127.0 / 128 * (ch.modWheel.load(relaxed) + ch.pressure.load(relaxed)) : 0.0;
        const bool modulated = voice.modulated || vibratoCents != 0 || voice.pitchFactor != 1;
        const bool releasing = voice.releasing;
        const double ahead = controlFrames * dt;
        int controlLeft = voice.controlLeft;
        double pitchFactor = voice.pitchFactor, pitchFactorStep = voice.pitchFactorStep;
        double lfoGain = voice.lfoGain, lfoGainStep = voice.lfoGainStep;
        if (modulated && releasing && voice.modReleaseLevel < 0)
            voice.modReleaseLevel = voice.modLevel;
        bool stopped = false;
        for (int n = 0; n < frames; ++n) {
            if (modulated) {
                if (controlLeft == 0) {
                    // The targets lie at the end of the span ahead; of the envelope's clocks, the one running
                    // moves there.
                    const ModulationTarget target =
                        releasing ? modulatorsAt(voice, z, envTime, releaseTime + ahead, sampleRate, vibratoCents)
                                  : modulatorsAt(voice, z, envTime + ahead, releaseTime, sampleRate, vibratoCents);
                    pitchFactorStep = (target.pitchFactor - pitchFactor) / controlFrames;
                    lfoGainStep = (target.lfoGain - lfoGain) / controlFrames;
                    a1 = voice.filterA1;
                    a2 = voice.filterA2;
                    a3 = voice.filterA3;
                    controlLeft = controlFrames;
                }
                --controlLeft;
            }
            // With whole-number bounds, comparing the position itself is the same as comparing its integer part,
            // and spares a rounding call per frame.
            if (loops && position >= z.loopEnd) {
                position -= loopLength;
                // A step longer than the loop wraps with one remainder, never a pass per loop length.
                if (position >= z.loopEnd) {
                    position = z.loopStart + std::fmod(position - z.loopStart, loopLength);
                    if (position >= z.loopEnd)
                        position = z.loopStart;
                }
            }
            if (position < 0 || position >= lastReadable) {
                stopped = true;
                break;
            }
            const auto i = static_cast<std::int64_t>(position);
            double s = x[i] + (x[i + 1] - x[i]) * (position - static_cast<double>(i));
            if (filtered) {
                const double v3 = s - s2;
                const double v1 = a1 * s1 + a2 * v3;
                const double v2 = s2 + a2 * s1 + a3 * v3;
                s1 = 2 * v1 - s1;
                s2 = 2 * v2 - s2;
                s = v2;
            }

            double env = 0;
            if (envLeft == 0 && !releasing && envTime < attackEnd + dt) {
                // The delay and the attack run as they are, frame by frame, to the attack's first frame at the
                // top: a rise from nothing is no step.
                envTime += dt;
                env =
                    envelopeAt(z, voice, envTime, releaseTime, releaseSeconds, decayFactor, releaseFactor, sampleRate);
                if (env < 0) {
                    stopped = true;
                    break;
                }
            }
            else {
                if (envLeft == 0) {
                    if (envSilent) {
                        stopped = true;
                        break;
                    }
                    const double target = releasing
                                              ? envelopeAt(z, voice, envTime, releaseTime + rampAhead, releaseSeconds,
                                                           decayFactor, releaseFactor, sampleRate)
                                              : envelopeAt(z, voice, envTime + rampAhead, releaseTime, releaseSeconds,
                                                           decayFactor, releaseFactor, sampleRate);
                    envSilent = target < 0;
                    envTarget = std::max(0.0, target);
                    envStep = (envTarget - level) / envelopeRampFrames;
                    envLeft = envelopeRampFrames;
                }
                --envLeft;
                // A ramp down to silence for good ends the note at its last frame, the one at 0.
                if (envLeft == 0 && envSilent) {
                    stopped = true;
                    break;
                }
                // The last ramp, down to silence, falls along a half cosine: it leaves the level and meets 0 without a
                // corner, where a straight line's two would click on a short release.
                env = envLeft == 0 ? envTarget
                      : envSilent
                          ? -envStep * envelopeRampFrames * 0.5 *
                                (1 + std::cos(std::numbers::pi * (envelopeRampFrames - envLeft) / envelopeRampFrames))
                          : level + envStep;
                (releasing ? releaseTime : envTime) += dt;
            }
            level = env;
            envLevel = static_cast<float>(env);
            if (modulated) {
                // The LFO's boost never lifts the note above the envelope's full level.
                env = std::min(1.0, env * lfoGain);
                lfoGain += lfoGainStep;
            }

            if (fadeStep > 0) {
                fadeGain -= fadeStep;
                if (fadeGain <= 0) {
                    stopped = true;
                    break;
                }
                env *= fadeGain;
            }
            const auto v = static_cast<float>(s * gain * env);
            left[n] += v * gainL;
            right[n] += v * gainR;
            if (reverbBus)
                reverbBus[n] += v * sendR;
            if (delayBus)
                delayBus[n] += v * sendD;
            if (chorusBus)
                chorusBus[n] += v * sendC;

            double inc = baseInc;
            if (modulated) {
                inc *= pitchFactor;
                pitchFactor += pitchFactorStep;
            }
            if (glideOffset != 0) {
                inc *= std::pow(2.0, glideOffset / 12.0);
                const double g = glideOffset + voice.glideStep;
                glideOffset = (g > 0) == (glideOffset > 0) ? g : 0;
            }
            position += inc;
        }
        voice.position = position;
        voice.envTime = envTime;
        voice.releaseTime = releaseTime;
        voice.glideOffset = glideOffset;
        voice.envLevel = envLevel;
        voice.level = level;
        voice.envLeft = envLeft;
        voice.envStep = envStep;
        voice.envTarget = envTarget;
        voice.envSilent = envSilent;
        voice.fadeGain = fadeGain;
        voice.controlLeft = controlLeft;
        // Back at rest once the wheel and pressure are: the ramp ends on 1 up to rounding, taken as 1 itself.
        if (!voice.modulated && vibratoCents == 0 && std::abs(pitchFactor - 1) < 1e-9) {
            pitchFactor = 1;
            pitchFactorStep = 0;
        }
        voice.pitchFactor = pitchFactor;
        voice.pitchFactorStep = pitchFactorStep;
        voice.lfoGain = lfoGain;
        voice.lfoGainStep = lfoGainStep;
        voice.filterS1 = std::abs(s1) < filterFloor ? 0 : s1;
        voice.filterS2 = std::abs(s2) < filterFloor ? 0 : s2;
        if (stopped)
            voice.active = false;
    }
}

} // namespace brovane::plugins::synth

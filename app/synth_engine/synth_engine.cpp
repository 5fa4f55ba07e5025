/*
 * Turns MIDI channel messages into part state, note starts and releases, and manages how ended
 * voices give up their zones and how a new scale table reaches sounding voices. handleMidi picks
 * the part from the low four status bits, sends notes to noteOn and noteOff, stores bend, pressure
 * and program itself and passes controllers to controlChange. The setters write the same part
 * state, so of a controller and a setting that share a field the later one wins. Voices cut at
 * once leave through dropVoicesIf, which offers their zones to the retire ring. The free functions
 * at the top consult one process-wide set of hooks, each with its own fallback.
 */
#include "app/synth_engine/synth_engine.h"

#include "app/synth_engine/real_time_notes.h"

#include "app/synth_engine/voice_functions.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace brovane::synth_engine {
namespace {
// The hooks are a function-local static, constructed on first use, so code that runs during static
// initialisation can already reach them.
SynthEngineServices& services()
{
    static SynthEngineServices installed;
    return installed;
}

// The default render clock is monotonic, so a change of the system time can't distort a measured
// block time.
std::int64_t steadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// Replaces all hooks at once, so one left empty in the new set returns to its fallback. Nothing
// here locks against readers: install before other threads use the functions below.
void installSynthEngineServices(SynthEngineServices s)
{
    services() = std::move(s);
}

std::unique_ptr<SynthEngine> makeSynthEngine(const SoundSourceList& sources, int sampleRate)
{
    if (services().makeEngine)
        return services().makeEngine(sources, sampleRate);
    return std::make_unique<SynthEngine>(sources, sampleRate);
}

SoundSourceList openSetSoundSources()
{
    if (services().openSetSoundSources)
        return services().openSetSoundSources();
    return {};
}

// An installed hook's answer is final, even when it is false; the open sources are searched only
// when there is no hook.
bool setSoundAccepts(int msb, int lsb, int program)
{
    if (services().setSoundAccepts)
        return services().setSoundAccepts(msb, lsb, program);
    for (const auto& source : openSetSoundSources())
        if (source && source->isSetSource() && source->gmSoundAt(msb, lsb, program))
            return true;
    return false;
}

int gmProgramForSoundName(const std::string& soundName)
{
    return services().gmProgramForSoundName ? services().gmProgramForSoundName(soundName) : 0;
}

// Passes levels below 0.8 of full scale unchanged and bends the rest towards 1.0, which it
// approaches but doesn't exceed. The curve leaves the knee with slope 1, so there is no corner.
// For example, 32768 gives 0.8 + 0.2 * (1 - 1/e), about 0.926, and comes out as 30356.
std::int16_t pcm16SoftClip(double x)
{
    double y = x / 32768.0;
    const double magnitude = std::abs(y);
    if (magnitude >= 0.8)
        y = std::copysign(0.8 + 0.2 * (1 - std::exp(-(magnitude - 0.8) / 0.2)), y);
    const double sample = std::clamp(std::round(y * 32767.0), -32768.0, 32767.0);
    return static_cast<std::int16_t>(sample);
}

// A rate of zero or less becomes 48000 for both the effects and the engine, so playbackRate never
// divides by zero.
SynthEngine::SynthEngine(SoundSourceList sources, int outputSampleRate)
    : effects(outputSampleRate > 0 ? outputSampleRate : 48000, true), m_sources(std::move(sources)),
      m_rate(outputSampleRate > 0 ? outputSampleRate : 48000), m_clock(&steadyMicroseconds)
{
    // Voice starts never grow the list past the limit, so it never reallocates while it renders.
    voices.reserve(voiceCapacity + 1);
    m_releaseStarts.reserve(voiceCapacity + 1);
    for (ZoneList* list : {&m_answered, &m_starting, &m_legatoZones, &m_addedZones})
        list->reserve(zoneCapacity);
}

void SynthEngine::handleMidi(const std::vector<std::uint8_t>& m)
{
    if (m.empty())
        return;
    if (nativeMidiTap)
        nativeMidiTap(m);
    const int status = m[0];
    const int channel = status & 0x0F;
    const int kind = status & 0xF0;
    SynthChannelState& p = part(channel);
    // A message without the fourth value addresses layer kind 0.
    const int layerKind = m.size() >= 4 ? m[3] : 0;
    if (kind == 0xA0 || kind == 0xD0 || kind == 0xE0)
        ++p.modulatorInputs;
    if (kind == 0x90 && m.size() >= 3 && m[2] > 0) {
        noteOn(channel, m[1] & 0x7F, m[2] & 0x7F, layerKind);
        return;
    }
    // A note-on with velocity 0 fails the test above and arrives here, where it counts as a
    // note-off, as MIDI defines it.
    if ((kind == 0x80 || kind == 0x90) && m.size() >= 2) {
        noteOff(channel, m[1] & 0x7F, layerKind);
        return;
    }
    if (kind == 0xD0 && m.size() >= 2) {
        p.channelPressure = m[1] / 127.0;
        // Pressure is stored for the part even when it also drives the breath response, whereas a
        // controller taken as the breath source skips its usual field.
        if (controllerResponse.source.value() == BreathSource::At) {
            controllerValue = m[1] / 127.0;
            controllerSeen = true;
        }
        return;
    }
    if (kind == 0xA0 && m.size() >= 3) {
        p.polyPressure[m[1] & 0x7F] = m[2] / 127.0;
        return;
    }
    if (kind == 0xC0 && m.size() >= 2) {
        // Bank select only stores its two values; the sources hear of the whole address here, so a
        // bank change has to come before its program change.
        p.program = m[1];
        const RealTimeNoteScope realTime(m_retireRing != nullptr);
        for (const auto& source : m_sources)
            if (source)
                source->programChosen(p.bankMsb, p.bankLsb, p.program);
        return;
    }
    if (kind == 0xE0 && m.size() >= 3) {
        // The low seven bits come first and 8192 is the centre: bytes 0 and 96 give 12288, less
        // 8192 is 4096, so the bend is 0.5. The clamp covers data bytes above 127.
        const double bend = std::clamp((((m[2] << 7) | m[1]) - 8192) / 8192.0, -1.0, 1.0);
        p.pitchBend = bend;
        // With smoothing off the smoothed value has to jump along; otherwise only the target moves
        // here.
        if (p.bend.smooth == 0)
            p.smoothedBend = bend;
        return;
    }
    if (kind == 0xB0 && m.size() >= 3)
        controlChange(channel, m[1], m[2]);
}

void SynthEngine::controlChange(int channel, int n, int v)
{
    part(channel).controllers[static_cast<std::size_t>(n & 0x7F)] = static_cast<std::uint8_t>(v & 0x7F);
    ++part(channel).modulatorInputs;
    // The controller chosen as breath source loses its usual role: were it number 1, modWheel
    // would stay as it was. Its raw value is still recorded above for the modulators.
    if (controllerResponse.breathActive() && n == controllerResponse.sourceController()) {
        controllerValue = v / 127.0;
        controllerSeen = true;
        return;
    }
    SynthChannelState& p = part(channel);
    switch (n) {
    case 0:
        p.bankMsb = v;
        break;
    case 1:
        p.modWheel = v;
        break;
    case 2:
        p.breath = v;
        break;
    case 5:
        p.glide = v;
        break;
    case 6:
    case 38:
        // Data entry of registered parameter 0, the bend range: semitones by the coarse value, cents by the fine.
        if (p.rpnMsb == 0 && p.rpnLsb == 0) {
            if (n == 6)
                p.songBendSemitones = std::min(v, 24);
            else
                p.songBendCents = std::min(v, 99);
            // A negative semitone count means the song has set no range. When the fine value
            // arrives first, the part's own upward range fills in: with bend.up at 2, a fine value
            // of 50 makes 2 semitones and 50 cents.
            if (p.songBendSemitones < 0)
                p.songBendSemitones = p.bend.up;
        }
        break;
    case 7:
        p.volume = v / 127.0;
        break;
    case 10:
        p.pan = (v - 64) / 63.0;
        break;
    case 11:
        p.expression = v / 127.0;
        break;
    case 32:
        p.bankLsb = v;
        break;
    case 98:
    case 99:
        // A non-registered parameter takes data entry away from the registered ones.
        p.rpnMsb = p.rpnLsb = 127;
        break;
    case 100:
        p.rpnLsb = v;
        break;
    case 101:
        p.rpnMsb = v;
        break;
    case 64:
        p.sustainPedal = v >= 64;
        // Lifting the pedal releases just the voices marked as sustained; the part's other voices
        // sound on.
        if (v < 64)
            for (auto& voice : voices)
                if (voice.part == channel && voice.sustained)
                    releaseVoice(voice);
        break;
    case 65:
        p.portamento = v >= 64;
        break;
    case 68:
        p.legato = v >= 64;
        break;
    case 71:
        p.resonance = v;
        break;
    case 72:
        p.releaseTime = v;
        break;
    case 73:
        p.attackTime = v;
        break;
    case 74:
        p.brightness = v;
        break;
    case 75:
        p.decayTime = v;
        break;
    case 79:
        p.sustainLevel = v;
        break;
    case 91:
    case 93:
    case 94:
        (n == 91 ? p.reverbSend : n == 93 ? p.chorusSend : p.delaySend) = v / 127.0;
        // A zero doesn't lower the flag, because other parts may still be sending.
        if (v > 0)
            sendsActive = true;
        break;
    case 120:
        // Removes the voices outright, without a release phase, unlike controller 123 below, which
        // lets them fade.
        removePartVoices(channel);
        p.clearHeldNotes();
        break;
    case 121:
        p.resetControllers();
        break;
    case 123:
        // Waiting notes have to be forgotten too, or they would start after the song asked for
        // silence. The loop below then releases every voice of the part, whatever the sustain
        // pedal says.
        forgetWaitingNotes(channel);
        p.clearHeldNotes();
        for (auto& voice : voices)
            if (voice.part == channel)
                releaseVoice(voice);
        break;
    case 126:
        p.mono = true;
        break;
    case 127:
        p.mono = false;
        p.clearHeldNotes();
        break;
    default:
        break;
    }
}

// Without a ring the zone stays in its voice and goes when the voice is erased.
void SynthEngine::retireZone(ZonePtr& zone)
{
    if (!zone || !m_retireRing)
        return;
    // While earlier zones are still held, a new one queues behind them instead of overtaking them
    // into the ring.
    if (m_retireHeldCount == 0 && m_retireRing->push(zone))
        return;
    if (m_retireHeldCount < m_retireHeld.size()) {
        m_retireHeld[m_retireHeldCount++] = std::move(zone);
        return;
    }
    // Only when the draining side has stalled for long: the reference goes here, which may free its samples.
    ++zonesLetGoInPlace;
    zone.reset();
}

// Pushes held zones, oldest first, until the ring refuses one, then closes the gap. With five held
// and room for two, entries 2 to 4 move to 0 to 2 and the count becomes 3.
void SynthEngine::flushHeldZones()
{
    std::size_t moved = 0;
    while (moved < m_retireHeldCount && m_retireRing && m_retireRing->push(m_retireHeld[moved]))
        ++moved;
    if (moved == 0)
        return;
    std::move(m_retireHeld.begin() + static_cast<std::ptrdiff_t>(moved),
              m_retireHeld.begin() + static_cast<std::ptrdiff_t>(m_retireHeldCount), m_retireHeld.begin());
    m_retireHeldCount -= moved;
}

void SynthEngine::removePartVoices(int channel)
{
    forgetWaitingNotes(channel);
    dropVoicesIf([channel](const SynthVoice& v) { return v.part == channel; });
}

// Packs the remaining notes to the front in their order and lowers the count; entries past the
// count are stale and must not be read.
void SynthEngine::forgetWaitingNotes(int channel)
{
    const auto end = std::remove_if(m_waiting.begin(), m_waiting.begin() + static_cast<std::ptrdiff_t>(m_waitingCount),
                                    [channel](const WaitingNote& w) { return w.part == channel; });
    m_waitingCount = static_cast<std::size_t>(end - m_waiting.begin());
}

namespace {
std::size_t pitchClassOf(int note)
{
    // The remainder of a negative number is negative in C++, so 12 is added and the remainder
    // taken again: note -1 gives 11.
    return static_cast<std::size_t>(((note % 12) + 12) % 12);
}
} // namespace

// Gives the source frames to advance per output frame. A 44100 Hz zone with root key 60, played at
// note 72 without detuning into 48000 Hz, gives 2 * 44100 / 48000 = 1.8375.
double SynthEngine::playbackRate(const SynthZone& zone, int note, double scaleOffset) const
{
    const double cents = zone.tuneCents + scaleOffset;
    return std::pow(2.0, (note - zone.rootKey + cents / 100.0) / 12.0) * zone.sampleRate / m_rate;
}

double SynthEngine::zonePlaybackRate(const SynthZone& zone, int note, bool isDrum, bool scaleOn) const
{
    return playbackRate(zone, note, !isDrum && scaleOn ? scaleCents[pitchClassOf(note)] : 0.0);
}

// Sources are asked in list order and the first set source that knows the address wins.
std::optional<std::pair<int, bool>> SynthEngine::gmProgramForSetSound(int msb, int lsb, int program) const
{
    for (const auto& source : m_sources)
        if (source && source->isSetSource())
            if (auto gm = source->gmSoundAt(msb, lsb, program))
                return gm;
    return std::nullopt;
}

JoystickSettings SynthEngine::setPartBend(int channel, const JoystickSettings& settings)
{
    part(channel).bend = settings.copy();
    // Live modulators read the bend range, so voices have to work them out again.
    ++part(channel).modulatorInputs;
    return part(channel).bend;
}

void SynthEngine::setPartVoiceGlide(int channel, const VoiceGlideSettings& settings)
{
    // Settings made in code may hold values outside their ranges; the stored form clamps them.
    const VoiceGlideSettings s = settings.copy();
    // The clamped settings are kept whole here, while the part gets them in the units it works in:
    // an overshoot of 50 becomes 0.5 * 0.6 = 0.3, and a scoop time of 80 ms becomes 0.08 s.
    voiceSettings[channel & 15] = s;
    SynthChannelState& p = part(channel);
    p.mono = s.mono;
    p.legato = s.legato;
    p.priority = notePriorityOf(s.priority);
    p.glideCurve = glideCurveOf(s.curve);
    p.constRate = s.constRate;
    p.byVelocity = s.byVel;
    p.always = s.always;
    p.glide = s.glide;
    // Glide is also on when only the second velocity range has one, that is when its upper bound
    // is at least 1 and glide2 is above 0.
    p.portamento = s.glide >= 1 || (s.v2hi >= 1 && s.glide2 > 0);
    p.tension = s.tension / 100.0;
    p.glideDelay = s.gDelay / 100.0;
    p.overshoot = s.over / 100.0 * 0.6;
    p.glideStep = s.step / 100.0;
    p.scoop = s.scoop / 100.0;
    p.scoopTime = s.scoopT / 1000.0;
    p.shapedGlide = s.hasShapedGlide();
    p.velSplitLow = s.v2lo;
    p.velSplitHigh = s.v2hi;
    p.cover = s.cover;
    p.glide2 = s.glide2;
    p.glideDepth = s.dp / 100.0;
    p.glideDepth2 = s.dp2 / 100.0;
    p.smart = s.smart;
    p.velocityMorph = s.vMorph;
    p.aftertouchGlide = s.atGlide / 100.0;
    // As with controller 127, leaving mono drops the held notes, which would otherwise linger as
    // stale mono state.
    if (!s.mono)
        p.clearHeldNotes();
}

void SynthEngine::setPartTuneCents(int channel, double cents)
{
    part(channel).tuneCents = std::clamp(cents, -1200.0, 1200.0);
}

void SynthEngine::setPartScaleOn(int channel, bool on)
{
    part(channel).scaleOn = on;
}

void SynthEngine::retuneVoices()
{
    for (std::size_t pc = 0; pc < 12; ++pc)
        m_retuneCents[pc].store(scaleCents[pc], std::memory_order_relaxed);
    // The release store publishes the relaxed stores above, so a render pass that sees the flag
    // also sees this table. Raising the flag first would break that.
    m_retunePending.store(true, std::memory_order_release);
}

void SynthEngine::applyPendingRetune()
{
    // The flag is cleared before the table is read, so a request that arrives during the copy
    // raises it again and the next block applies the complete table.
    if (!m_retunePending.exchange(false, std::memory_order_acq_rel))
        return;
    std::array<double, 12> cents{};
    for (std::size_t pc = 0; pc < 12; ++pc)
        cents[pc] = m_retuneCents[pc].load(std::memory_order_relaxed);
    for (auto& voice : voices) {
        const SynthChannelState& p = part(voice.part);
        // Drum parts and parts with the scale switched off keep their step, matching the choice
        // zonePlaybackRate makes.
        if (isDrumPart(voice.part, p) || !p.scaleOn)
            continue;
        voice.step = playbackRate(*voice.zone, voice.note, cents[pitchClassOf(voice.note)]);
    }
}

void SynthEngine::dropReleasedVoices()
{
    // Going through dropVoicesIf hands the zones to the retire ring before the voices are erased;
    // the rest keep their start order.
    dropVoicesIf([](const SynthVoice& v) { return v.releasing; });
}

} // namespace brovane::synth_engine

#pragma once
// The small functions of fixed formula the renderer computes part modulation, envelopes, filters and releases
// with.
#include "app/synth_engine/synth_channel_state.h"
#include "app/synth_engine/synth_voice.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brovane::synth_engine {

// Bend of a part from its smoothed bend and its bend settings.
bool partBendIsUp(const SynthChannelState& part);
BendMode partBendMode(const SynthChannelState& part);
double partBendDepth(const SynthChannelState& part);
double partBendSemitones(const SynthChannelState& part);

// Controller curves over raw values 0..127, 64 neutral.
double ccTimeFactor(int value);
double ccSustainLevel(int value, double sustain);

double envelopeSegmentLevel(double t, double attack, double hold, double decay, double sustain);

// The level envelope never steps: it moves in straight ramps this many frames long, each to where the envelope
// will be at its end, so a 1 ms decay or release (the shortest a sample bank may ask for) falls over these frames
// instead of one or two, which would click. Longer segments follow their curves through the ramps' corners.
inline constexpr int envelopeRampFrames = 64;

struct SvfCoefficients {
    double a1 = 0, a2 = 0, a3 = 0;
};
// The trapezoidal state-variable low-pass, cutoff bound to 60 Hz .. 0.45 of the rate.
SvfCoefficients svfCoefficients(double cutoffHz, double q, double sampleRate);
// One step of that filter over the state pair s1, s2: returns the band-pass output and leaves the low-pass one in
// `low`.
inline double svfStep(const SvfCoefficients& c, double& s1, double& s2, double x, double& low)
{
    const double d = x - s2;
    const double bp = c.a1 * s1 + c.a2 * d;
    low = s2 + c.a2 * s1 + c.a3 * d;
    s1 = 2 * bp - s1;
    s2 = 2 * low - s2;
    return bp;
}
double softTanh(double x);

// One mix value (16-bit units, full scale 32768) as a 16-bit sample: a soft knee above 0.8 of full scale that
// never reaches it, and never -32768.
std::int16_t pcm16SoftClip(double x);
// Two sides of a block as interleaved 16-bit frames, each as pcm16SoftClip makes it; returns the block's peak
// magnitude on the sides' scale.
double pcm16SoftClipFrames(const double* left, const double* right, std::size_t frames, std::int16_t* out);

// The sine and cosine of a phase that grows by a fixed step each frame, turned by one rotation a frame instead of
// two library calls; the phase itself still advances (and wraps) as the state the effect keeps.
struct SineRotor {
    double s, c, stepSin, stepCos;
    SineRotor(double phase, double step)
        : s(std::sin(phase)), c(std::cos(phase)), stepSin(std::sin(step)), stepCos(std::cos(step))
    {
    }
    void next()
    {
        const double ns = s * stepCos + c * stepSin;
        c = c * stepCos - s * stepSin;
        s = ns;
    }
};

// What a zone's note rules make of its cutoff, hold and decay for a note of `key` and `velocity`; a zone without
// rules gives its own values.
NoteZoneValues noteZoneValues(const SynthZone& zone, int key, int velocity);
bool hasNoteRules(const SynthZone& zone);
// What the zone's live modulators add for a note of `key` and `velocity` on `part` as its controllers stand.
LiveModulatorMoves liveModulatorMoves(const SynthZone& zone, const SynthChannelState& part, int key, int velocity);
// The pitch wheel's range of `part` in semitones, as the range source of the modulators reads it.
double partBendRange(const SynthChannelState& part);
// The cutoff of cutoff generators summing to `cutoffCents`, held to the generator's range, whose top is no filter
// (0).
double cutoffOfCents(int cutoffCents);
// The zone as a list handed out of the engine carries it for one note: the zone itself when none of its values
// depend on the note, else a copy with the note's values and no rules left.
ZonePtr zoneForNote(const ZonePtr& zone, int key, int velocity);

bool zoneHasEq(const SynthZone& zone);
ZoneEq zoneEqInit(const SynthZone& zone, double sampleRate);

// The per-voice effects in one table: the name a zone carries, the renderer's code, the index of the outside
// engine's zone vector, and whether the kind moves the pitch rather than the samples.
struct VoiceEffectKind {
    std::string_view name;
    int code;
    int vectorIndex;
    bool pitch;
};
const std::vector<VoiceEffectKind>& voiceEffectKinds();
int voiceEffectCode(std::string_view kind);
int voiceEffectVectorIndex(std::string_view kind);

// Starts the release of a voice not already releasing; `length` above 0 is a release time of its own.
void releaseVoice(SynthVoice& voice, double length = 0);
// Fades `voice` out over `length` s from where it is, also when it was already in a longer release of its own.
void cutVoice(SynthVoice& voice, double length);
bool zoneHasSends(const SynthZone& zone);
// The reverb, chorus and delay send levels of a voice: its zone's, with what its live modulators add to the reverb
// and chorus; the sum with the part's share of a bank zone (its controllers' default modulators) stays in 0..1.
std::array<double, 3> voiceSends(const SynthVoice& voice, const SynthChannelState& part);
bool voiceHasSends(const SynthVoice& voice, const SynthChannelState& part);
// The share of the part's reverb and chorus levels (CC91, CC93) that reaches the buses from a zone of a bank: a
// fifth at full, the default modulators' 200 tenths of a percent with the controller read as its value over 128.
constexpr double bankSendScale = 0.2 * 127 / 128;
// How much more of a bank zone's signal the chorus and the reverb take than its sends say. Banks are voiced against
// FluidSynth's effects at their defaults, whose chorus gives back some seven times what reaches it (ours gives back
// what reaches it) and whose reverb on a dense song is a little louder than ours: at these the same send sounds as
// loud in both.
constexpr double bankChorusGain = 7.0;
constexpr double bankReverbGain = 1.3;

} // namespace brovane::synth_engine

#pragma once
// One sounding zone of one note of one synth part, with everything the renderer carries from block to block.
#include "app/synth_engine/mixer_strip.h"
#include "app/synth_engine/synth_zone.h"

#include <array>
#include <optional>
#include <string>

namespace brovane::synth_engine {

// The three bands of a zone's own equaliser; a band that is off is never designed nor run.
struct ZoneEq {
    BiquadState low, mid, high;
    bool lowOn = false, midOn = false, highOn = false;
};

struct SynthVoice {
    ZonePtr zone;
    // The zone's values that depend on the note, worked out when the voice starts.
    NoteZoneValues noteValues;
    int part = 0;
    int note = 0;
    double step = 0;
    double velocityGain = 1;
    double position = 0;
    double envLevel = 0; // the level of the last frame played
    double envTime = 0;
    // The level moves in straight ramps of envelopeRampFrames frames, each to where the envelope will be at its
    // end: the frames it has left, its step a frame, its end, and whether it ends in the release's silence.
    int envRampLeft = 0;
    double envRampStep = 0, envRampTarget = 0;
    bool envRampSilent = false;
    bool envRampChain = false; // the last target lies on a decibel fall, so the next is one step on from it
    double delayLeft = 0;      // s before the envelope starts; the sample waits with it
    double filterEnvLevel = 0;
    bool releasing = false;
    bool sustained = false;
    double releaseStartLevel = 0;
    double releaseTime = 0;
    double releaseOverride = 0; // s; 0 = the zone's release
    double releaseStartFilterEnv = 0;
    double glideOffset = 0; // semitones still to glide away
    double glideRate = 0;   // semitones per second of a linear glide
    double glideTau = 0.1;  // s, exponential glide
    // Render state: two low-pass stages of two values, the low cut's last input and output, the effect phase.
    double lp1a = 0, lp1b = 0, lp2a = 0, lp2b = 0;
    double lowCutIn = 0, lowCutOut = 0;
    double effectPhase = 0;
    // The character effect's other state: the held value of "crush" (or the smoothed gain of "stutter"), the frames
    // left before "crush" samples again, the smoothed output of the saturating kinds, and two resonant filters.
    double effectHold = 0;
    double effectHoldCounter = 0;
    double effectDrive = 0;
    std::array<double, 4> effectFilter{};
    double shapedGlideStart = 0;
    double shapedGlideTime = 0;
    double shapedGlideLength = 0; // above 0: a shaped glide runs
    double glideTension = 0, glideDelay = 0, glideOvershoot = 0;
    double glideStep = 0;
    GlideCurve glideCurve = GlideCurve::Exp;
    std::optional<ZoneEq> zoneEq;
    int layerKind = 0;
    int velocity = 100;
    int crossfade = 0; // 0 none, 1 fading out, 2 fading in
    double gateTime = 0;
    double retriggerTime = 0;
    double crossfadeSpan = 0;
    double crossfadeGain = 1;
    double fadeInLength = 0, fadeInTime = 0;
    double fadeFromLevel = 1, fadeTime = 0, fadeLength = 0;

    ZoneRole role = ZoneRole::Main;
    // The pan the two gains below are of; outside -1..1 before the first block.
    double panOf = 2, panLeft = 1, panRight = 0;
    bool ended = false; // marked by the voice pass, dropped after it
    // The low-pass's three coefficients and the cutoff and resonance they are of, kept while neither moves; a
    // cutoff of 0 before the first.
    double filterCutoffOf = 0, filterQOf = 0;
    double filterC1 = 0, filterC2 = 0, filterC3 = 0;
    // The pitch ratio of the block's last pitch offset (the next block's first, while the pitch holds still), and
    // the decibel envelope's decay and release steps of the times they are of.
    double pitchOffsetOf = 0, pitchRatioOf = 1;
    double decayStepOf = 0, decayStep = 0, releaseStepOf = 0, releaseStep = 0; // a time of 0 steps to silence
    // What the zone's live modulators add, as of the part's modulatorInputs `liveOf` (0 before the first block).
    std::uint32_t liveOf = 0;
    LiveModulatorMoves live;
};

} // namespace brovane::synth_engine

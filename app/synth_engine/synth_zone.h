#pragma once
// One playable sample zone: everything a voice needs to sound one layer of one note. Zones are immutable values
// shared between the sound that made them and the voices that play them.
#include "app/synth_engine/engine_kinds.h"
#include "app/synth_engine/note_modulator.h"
#include "app/synth_engine/retire_ring.h"
#include "app/synth_engine/sample_view.h"
#include "app/synth_engine/zone_list.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brovane::synth_engine {

struct SynthZone {
    SampleView sampleData; // mono 16-bit frames; a stereo source is two zones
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
    ParsedText<VoiceEffect, voiceEffectOf> effectKind = "none";
    double effectAmount = 0.5;
    double effectRate = 0.4;
    double eqLow = 0;
    double eqMid = 0;
    double eqMidHz = 1000;
    double eqHigh = 0;
    double velocitySense = 1.0;
    // "main", "bendUp", "bendDown", "attack", "release", or an oscillator's name.
    ParsedText<ZoneRole, zoneRoleOf> role = "main";
    double atLevel = 0;
    double atCutoff = 0;
    double atVibrato = 0;
    double atPitch = 0;
    double velCutoff = 0;
    double velAttack = 0;
    // The envelope of sample banks: the level waits `delay` s after the note-on, and decay and release fall by a
    // constant number of decibels a second (100 dB in `decay` and `release`) instead of in a straight line.
    bool decibelEnvelope = false;
    // Volume (CC7) and expression (CC11) attenuate by 40 dB a decade of their value, the concave curve of sample
    // banks, rather than as straight gains.
    bool concaveVolume = false;
    // The part's reverb (CC91) and chorus (CC93) sends reach a fifth of the part's level at full, as the default
    // modulators of sample banks send them, rather than all of it.
    bool bankControllerSends = false;
    double delay = 0;
    double filterDelay = 0; // s the filter envelope waits after the note-on
    double filterHold = 0;
    // The loop plays while the key is held, then the sample plays on to its end.
    bool loopUntilRelease = false;
    // The two triangle LFOs of sample banks: each starts after its delay (s from the note-on) at its rate; the
    // vibrato one moves the pitch, the other the pitch, the cutoff (all in cents at the top of the swing) and the
    // level (cB, up at the top).
    double vibLfoDelay = 0, vibLfoHz = 8.176, vibLfoPitch = 0;
    double modLfoDelay = 0, modLfoHz = 8.176, modLfoPitch = 0, modLfoCutoff = 0, modLfoVolume = 0;
    // Rules of sample banks that depend on the note, applied where a voice starts (see NoteZoneValues), so that a
    // bank's zone record serves every note: with `centsCutoff` the cutoff is `cutoffCents` moved by the note
    // modulators (cutoffHz is then unused), and hold and decay of the level and the filter envelope grow by their
    // key cents for each key below 60 and shrink above it.
    bool centsCutoff = false;
    int cutoffCents = 13500;
    int holdKeyCents = 0, decayKeyCents = 0, filterHoldKeyCents = 0, filterDecayKeyCents = 0;
    // Cents the filter envelope moves the pitch by at its top.
    double filterEnvPitch = 0;
    // The bank's own modulators fed by the note-on, beyond the default ones the rules above and the velocity's gain
    // already are.
    std::vector<NoteModulator> noteModulators;
    // The bank's modulators that controllers, pressure or the pitch wheel feed, or that move what the note-on
    // alone does not (the LFOs' depths, fine tune, resonance, the sends): with the default ones the engine does not
    // apply by itself, and, for a default it does apply, the difference a bank's own of the same kind makes.
    SharedModulators liveModulators;
    // The modulation wheel and channel pressure move this zone's pitch through its modulators alone (the bank's
    // vibrato), not through the part's lever vibrato as well.
    bool modulatorVibrato = false;
    // The filter envelope moves as the modulation envelope of sample banks: a convex attack (linear in frequency
    // where it moves the pitch), and a decay and release at a fixed rate that would go all of the way in their
    // times, rather than reaching the sustain and silence in them.
    bool bankFilterEnvelope = false;
    // Above 0: a new note of the same class in the same `exclusiveScope` on the channel cuts this one short.
    int exclusiveClass = 0;
    const void* exclusiveScope = nullptr;
    ParsedText<ArpMode, arpModeOf> arpMode = "off";
    ParsedText<double, arpRateBeats> arpRate = "1/16"; // its value: the step in beats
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
        const auto length = static_cast<long long>(sampleData.size());
        return length > 0 && sampleRate > 0 && start >= 0 && start < end && end <= length && loopStart >= 0 &&
               loopStart <= length && loopEnd >= 0;
    }
};

// The values of a zone as one note plays them: its own, or what its note rules make of them for the key and the
// velocity (noteZoneValues).
struct NoteZoneValues {
    double cutoffHz = 0;
    double hold = 0;
    double decay = 0;
    double filterHold = 0;
    std::optional<double> filterDecay;
    // What the note modulators make of the zone's own values: its gain, attack, release and sustain are multiplied
    // by these and its pan moved by `panOffset`.
    double gain = 1;
    double attackScale = 1;
    double releaseScale = 1;
    double sustainScale = 1;
    double panOffset = 0;
};

// One object, or the same sample list with the same start and root key.
inline bool sameZone(const SynthZone& a, const SynthZone& b)
{
    return &a == &b || (a.sampleData == b.sampleData && a.start == b.start && a.rootKey == b.rootKey);
}

} // namespace brovane::synth_engine

#pragma once
// The state of one synth part (one MIDI channel): bank and program, controllers, bend, pressure, sustain, the
// glide and mono settings, the bend settings, held notes and the per-block modulation the renderer writes.
#include "app/synth_engine/engine_kinds.h"
#include "app/synth_engine/fixed_list.h"
#include "app/synth_engine/joystick_settings.h"
#include "app/synth_engine/synth_zone.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <string>

namespace brovane::synth_engine {

// Mono and glide state of one part and one layer kind. Notes are keys 0..127, each held at most once.
struct NoteGroup {
    FixedList<int, 128> heldNotes; // in press order
    // By new note: the held note it took its voices from; -1 none.
    std::array<std::int8_t, 128> glideSources = noGlideSources();
    int glideSourceCount = 0;
    std::bitset<128> glideSourceNotes;
    int lastNote = -1;
    int layerKind = 0;
    bool inUse = false;

    bool hasGlideSources() const { return glideSourceCount > 0 || glideSourceNotes.any(); }
    // True when nothing but the last note is kept, so the group may serve another layer kind.
    bool idle() const { return heldNotes.empty() && !hasGlideSources(); }
    void clearGlideSources()
    {
        glideSources = noGlideSources();
        glideSourceCount = 0;
        glideSourceNotes.reset();
    }

  private:
    static std::array<std::int8_t, 128> noGlideSources()
    {
        std::array<std::int8_t, 128> a;
        a.fill(-1);
        return a;
    }
};

struct SynthChannelState {
    // The layer kinds a part keeps mono and glide state for at once: the main one (always the first group), the
    // harmony voices and the pads, with room to spare.
    static constexpr std::size_t noteGroupCapacity = 24;

    FixedList<int, 128> arpNotes; // in press order
    // Velocity of each arpeggiated key; -1 none.
    std::array<int, 128> arpVelocities = filled(-1);
    ZonePtr arpZone;
    double arpClock = 0;
    int arpStep = 0;
    int bankMsb = 0;
    int bankLsb = 0;
    int program = 0;
    double volume = 100.0 / 127.0;
    double expression = 1.0;
    double pan = 0;
    double pitchBend = 0;
    bool sustainPedal = false;
    bool scaleOn = true;
    bool hasBendUpLayer = false;
    bool hasBendDownLayer = false;
    JoystickSettings bend;
    // Velocity of each note started and not yet released; -1 = none.
    std::array<int, 128> noteVelocities = filled(-1);
    double smoothedBend = 0;
    double vibratoPhase = 0, vibratoPhaseStart = 0, vibratoPhaseEnd = 0;
    double modVibrato = 0, modPitch = 0, modTremolo = 0, modFilter = 0, modMuted = 0, modGrowl = 0;
    int breath = 0;
    int modWheel = 0;
    int glide = 0;
    int brightness = 64;
    int resonance = 64;
    int attackTime = 64;
    int decayTime = 64;
    int releaseTime = 64;
    int sustainLevel = 64;
    bool portamento = false;
    bool mono = false;
    bool legato = false;
    bool constRate = false, byVelocity = false, always = false;
    NotePriority priority = NotePriority::Last;
    GlideCurve glideCurve = GlideCurve::Exp;
    double tension = 0, glideDelay = 0, overshoot = 0, glideStep = 0, scoop = 0;
    double scoopTime = 0.08;
    bool shapedGlide = false;
    double reverbSend = 0, chorusSend = 0, delaySend = 0;
    int glide2 = 10;
    int velSplitLow = 0, velSplitHigh = 0;
    int cover = 0;
    double glideDepth = 1.0, glideDepth2 = 1.0;
    double tuneCents = 0;
    double channelPressure = 0;
    bool smart = false, velocityMorph = false;
    double aftertouchGlide = 0;
    double controllerGain = 1.0;
    // The registered parameter data entry goes to (127/127: none), and the bend range a song set through
    // parameter 0 in semitones and cents; until it does, the bend settings' own ranges hold.
    int rpnMsb = 127, rpnLsb = 127;
    int songBendSemitones = -1, songBendCents = 0;
    // Polyphonic key pressure by note, 0..1; 0 = none.
    std::array<double, 128> polyPressure{};
    // The last value of every control change, as the modulators of sample banks read them; volume, pan and
    // expression start where MIDI puts them.
    std::array<std::uint8_t, 128> controllers = startControllers();
    // The part's vibrato without the share of the lever pushed forward and of channel pressure, for zones that
    // take those two through their own modulators.
    double modVibratoBank = 0;
    // Counts the changes of what live modulators read (controllers, pressure, the wheel and its range), so a voice
    // works its live modulators out again only after one.
    std::uint32_t modulatorInputs = 1;
    std::array<NoteGroup, noteGroupCapacity> noteGroups = firstGroupMain();

    void resetControllers();
    void clearHeldNotes();
    bool hasNoteVelocity(int note) const { return note >= 0 && note < 128 && noteVelocities[note] >= 0; }
    // The velocity recorded for the note, forgotten; 100 when none was recorded.
    int takeNoteVelocity(int note);
    void setNoteVelocity(int note, int velocity);
    // The group of a layer kind, or nullptr when the part keeps none for it.
    NoteGroup* findGroup(int layerKind);
    // The group of a layer kind, taken from the idle ones when the kind has none yet; nullptr when every group
    // holds notes of other kinds.
    NoteGroup* groupOf(int layerKind);

  private:
    static std::array<NoteGroup, noteGroupCapacity> firstGroupMain()
    {
        std::array<NoteGroup, noteGroupCapacity> groups{};
        groups[0].inUse = true;
        return groups;
    }
    static std::array<std::uint8_t, 128> startControllers()
    {
        std::array<std::uint8_t, 128> a{};
        a[7] = 100;
        a[10] = 64;
        a[11] = 127;
        return a;
    }
    static std::array<int, 128> filled(int value)
    {
        std::array<int, 128> a;
        a.fill(value);
        return a;
    }
};

} // namespace brovane::synth_engine

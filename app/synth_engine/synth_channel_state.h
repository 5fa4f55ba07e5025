#pragma once
// The state of one synth part (one MIDI channel): bank and program, controllers, bend, pressure, sustain, the
// glide and mono settings, the bend settings, held notes and the per-block modulation the renderer writes.
#include "app/synth_engine/joystick_settings.h"
#include "app/synth_engine/synth_zone.h"

#include <array>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace brovane::synth_engine {

// Mono and glide state of one part and one layer kind.
struct NoteGroup {
    std::vector<int> heldNotes;      // in press order
    std::map<int, int> glideSources; // new note -> the held note it took its voices from
    std::set<int> glideSourceNotes;
    int lastNote = -1;
};

struct SynthChannelState {
    std::vector<int> arpNotes;
    std::map<int, int> arpVelocities;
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
    std::string priority = "last";
    std::string glideCurve = "exp";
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
    std::map<int, NoteGroup> noteGroups{{0, NoteGroup{}}};

    void resetControllers();
    void clearHeldNotes();
    bool hasNoteVelocity(int note) const { return note >= 0 && note < 128 && noteVelocities[note] >= 0; }
    // The velocity recorded for the note, forgotten; 100 when none was recorded.
    int takeNoteVelocity(int note);
    void setNoteVelocity(int note, int velocity);

  private:
    static std::array<int, 128> filled(int value)
    {
        std::array<int, 128> a;
        a.fill(value);
        return a;
    }
};

} // namespace brovane::synth_engine

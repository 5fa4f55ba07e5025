#pragma once
// What the play state needs to know of the synth window around it, and the window actions it may trigger, as
// plain functions. The window fills them in; tests record. An unset fact reads as false (or none), an unset action
// does nothing.
#include "app/synth_model/engine_access.h"
#include "app/synth_model/synth_controls.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_model {

struct SynthWindowLink {
    std::function<bool()> shown;
    // The running built-in synth, held for the caller's step; empty while it is off.
    std::function<EngineAccess()> engine;
    // Hands a change of the running synth's levels or effects to it without holding it (EngineGuard::changeSettings).
    std::function<void(const std::function<void(EngineSettings&)>&)> changeEngineSettings;
    // Sounds of a keyboard set are in use, so the Lower plays whatever its switch says.
    std::function<bool()> keyboardSetSoundsInUse;

    std::function<bool()> liveMode;
    std::function<bool()> toneGeneratorOpen;
    // A note-on from the keyboard belongs to another page that listens to the same input while it is on show.
    std::function<bool()> noteOnTakenElsewhere;
    // The message being handled came from an input the outside engine reads too.
    std::function<bool()> fromNativeInput;
    // The routing bytes of the outside engine's session; none while no session holds a table.
    std::function<const std::vector<std::uint8_t>*()> nativeRoutingBytes;
    // The audition channel of the sound dialogs: to the synth's MIDI port alone, never recorded.
    std::function<void(const std::vector<int>& message)> sendAudition;
    // Every dispatched controller number, for the program's learn buttons.
    std::function<void(int controller)> controllerSeen;
    std::function<void(int program)> goToLiveItem;
    std::function<void(int pitchClass)> toggleIsoPad;
    // Opens the other MIDI ports for a breath controller, when the settings ask for one.
    std::function<void()> openBreathControllerInputs;
    // Window actions the MIDI map's controls name.
    std::function<void(int step)> stepLiveItem;
    std::function<void(double level)> setHarmonyLevel;
    std::function<void(double level)> setIsoVolume;
    std::function<bool()> tercaHold;
    std::function<void(bool on)> setTercaHold;
    std::function<bool()> scalaHold;
    std::function<void(bool on)> setScalaHold;
    std::function<void(int semitones)> setTranspose; // clamps to -12..12
    // The program's shared two-deck player; none leaves the DJ controls without effect.
    std::function<DjDeckLink*()> djDecks;

    template <typename Action, typename... Args> static void run(const Action& action, Args&&... args)
    {
        if (action)
            action(std::forward<Args>(args)...);
    }
    static bool ask(const std::function<bool()>& fact) { return fact && fact(); }
};

} // namespace brovane::synth_model

#pragma once
// What the play state needs to know of the synth window around it, and the window actions it may trigger, as
// plain functions. The window fills them in; tests record. An unset fact reads as false (or none), an unset action
// does nothing.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/synth_controls.h"

#include <functional>
#include <string>
#include <utility>

namespace brovane::synth_model {

struct SynthWindowLink {
    std::function<bool()> shown;
    // The running built-in synth; none while it is off.
    std::function<synth_engine::SynthEngine*()> engine;
    // Sounds of a keyboard set are in use, so the Lower plays whatever its switch says.
    std::function<bool()> keyboardSetSoundsInUse;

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

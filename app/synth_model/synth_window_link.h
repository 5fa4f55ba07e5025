#pragma once
// What the play state needs to know of the synth window around it, and the window actions it may trigger, as
// plain functions. The window fills them in; tests record. An unset fact reads as false (or none), an unset action
// does nothing.
#include "app/synth_engine/synth_engine.h"

#include <functional>

namespace brovane::synth_model {

struct SynthWindowLink {
    std::function<bool()> shown;
    // The running built-in synth; none while it is off.
    std::function<synth_engine::SynthEngine*()> engine;
    // Sounds of a keyboard set are in use, so the Lower plays whatever its switch says.
    std::function<bool()> keyboardSetSoundsInUse;

    static bool ask(const std::function<bool()>& fact) { return fact && fact(); }
};

} // namespace brovane::synth_model

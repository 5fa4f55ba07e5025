/*
 * Turns a named controller value into one call on the deck link; the result tells the caller
 * whether the name was handled here.
 */
#include "app/synth_model/synth_controls.h"

#include <algorithm>

namespace brovane::synth_model {

bool applySynthControl(std::string_view control, int value, DjDeckLink* link)
{
    if (!link)
        return false;
    const double level = std::clamp(value, 0, 127) / 127.0;
    if (control == "djA")
        link->setDeckVolume(0, level);
    else if (control == "djB")
        link->setDeckVolume(1, level);
    else if (control == "djCross")
        link->setCrossfade(level);
    else if (control == "djPlayA" || control == "djPlayB") {
        // A release still returns true: the control is known, there is just nothing to toggle.
        if (value >= 64)
            link->toggleDeck(control == "djPlayA" ? 0 : 1);
    }
    else
        return false;
    return true;
}

} // namespace brovane::synth_model

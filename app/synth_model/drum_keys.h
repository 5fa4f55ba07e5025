#pragma once
// Drum keys redirected by the user ("drumKeyMap": a key as decimal text to the key that plays instead).
#include "app/shell/app_settings.h"

namespace brovane::synth_model {

// The key that plays for `note`: the map's entry when it holds one of 0..127, else the note itself.
int drumKeyFor(const shell::AppSettings& settings, int note);

} // namespace brovane::synth_model

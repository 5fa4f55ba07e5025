#pragma once
// The General MIDI sound that plays in place of a keyboard sound address wherever the keyboard's own sounds are
// not at hand.
#include "app/shell/app_settings.h"

namespace brovane::synth_model {

struct SoundAddress {
    int msb = 0;
    int lsb = 0;
    int program = 0;
    friend bool operator==(const SoundAddress&, const SoundAddress&) = default;
};

// The user's "soundMap" entry for the address ("msb.lsb.program" to "msb.lsb.program") wins; else a factory sound
// of the catalogue plays as General MIDI program (0, 0, program); a drum address (MSB 120 or 127) as the kit
// (120, 0, program); any other address comes back unchanged. Never fails.
SoundAddress gmSoundFor(const shell::AppSettings& settings, int msb, int lsb, int program);

} // namespace brovane::synth_model

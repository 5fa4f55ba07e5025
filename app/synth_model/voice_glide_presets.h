#pragma once
// The built-in voice and glide presets: ready-made poly, mono and legato settings, most of them modelled on the
// slides and ornaments of folk and oriental solo instruments. Each build is a settings object of its own.
#include "app/shell/text_params.h"
#include "app/synth_engine/voice_glide_settings.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_model {

struct VoiceGlidePreset {
    std::string_view name;
    synth_engine::VoiceGlideSettings (*make)();

    synth_engine::VoiceGlideSettings build() const { return make(); }
};

// The 32 presets in menu order, first "Poly".
const std::vector<VoiceGlidePreset>& voiceGlidePresets();

// The preset of exactly that name, freshly built; none for a name not in the table.
std::optional<synth_engine::VoiceGlideSettings> voiceGlidePreset(std::string_view name);

// The line under the second portamento's settings: off while its upper velocity is 0, else the velocities it serves.
std::string portamento2Summary(const synth_engine::VoiceGlideSettings& settings, const shell::Translator& tr);

} // namespace brovane::synth_model

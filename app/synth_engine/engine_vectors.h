#pragma once
// The synth's settings as the flat lists of doubles the outside engine takes: one list per zone, per part record
// and for the global effects and controllers, position by position. The native session also compares them to
// send a record only when it changed, and the zone list is part of the key that shares engine zones.
#include "app/synth_engine/controller_response.h"
#include "app/synth_engine/joystick_settings.h"
#include "app/synth_engine/mixer_strip.h"
#include "app/synth_engine/synth_effects.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/voice_glide_settings.h"

#include <string_view>
#include <vector>

namespace brovane::synth_engine {

inline constexpr int zoneVectorLength = 48;
inline constexpr int stripVectorLength = 13;
inline constexpr int bendVectorLength = 13;
inline constexpr int voiceVectorLength = 25;
inline constexpr int effectsVectorLength = 36;
inline constexpr int controllerVectorLength = 14;

// The position of the first name equal to `value`, or `fallback` when none is.
int indexOrDefault(const std::vector<std::string_view>& names, std::string_view value, int fallback);

// Each builds a new list of its full length from a record it only reads.
std::vector<double> engineVector(const SynthZone& zone);
// The zone's list into `out`, reusing its storage.
void engineVectorInto(const SynthZone& zone, std::vector<double>& out);
std::vector<double> engineVector(const MixerStrip& strip); // inserts 1 and 2 only
std::vector<double> engineVector(const JoystickSettings& bend);
std::vector<double> engineVector(const VoiceGlideSettings& voice);
std::vector<double> engineVector(const SynthEffects& effects); // with its master bus
std::vector<double> engineVector(const ControllerResponse& response);

} // namespace brovane::synth_engine

#pragma once
// A performance: the synth window's whole playing state as a stored map. This file reads and writes the parts of
// it that live in the play state; the window adds the sounds, the engine and the iso pads. Stored maps come from
// other computers and older versions, so reading is lenient: a value of another JSON kind than its key takes reads
// as if the key were absent, a real under a whole-number key is cut toward zero, and everything is clamped.
#include "app/shell/app_settings.h"
#include "app/synth_model/set_sound_source.h"
#include "app/synth_model/synth_play_state.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_model {

inline constexpr int performanceLayoutVersion = 2;

// Lenient field reads: none when the key is missing or holds another kind of value.
std::optional<bool> flagAt(const nlohmann::ordered_json& map, const char* key);
std::optional<std::string> textAt(const nlohmann::ordered_json& map, const char* key);
std::optional<double> numberAt(const nlohmann::ordered_json& map, const char* key);
// JSON integers only.
std::optional<int> integerAt(const nlohmann::ordered_json& map, const char* key);
// Any number, cut toward zero.
std::optional<int> wholeAt(const nlohmann::ordered_json& map, const char* key);
// The value when it is a map (a JSON object).
const nlohmann::ordered_json* mapAt(const nlohmann::ordered_json& map, const char* key);

using PerformancePartMaps = std::array<std::optional<nlohmann::ordered_json>, synthPartCount>;
// Element k is part k's map; an older layout's four parts go to Upper 1..3 and Lower. Elements that are no map
// read as absent.
PerformancePartMaps performancePartMaps(const nlohmann::ordered_json* performance);
// "uppers" clamped 1..12; when absent, at least 3 and as many as reach the last Upper part with a sound id.
int performanceUppers(const nlohmann::ordered_json& performance, const PerformancePartMaps& parts);

// The part map of a part and its sound (null: no sound).
nlohmann::ordered_json partToJson(const SynthPart& part, const synth_engine::SynthSound* sound);
// Every setting of a part map except its sound and "on": level, pan, octave, the controller map (reset to the
// defaults first), voice and glide (older maps: mono and glide time from "mono" and controller 5), strip, bend,
// zones and curves.
void readPartSettings(SynthPart& part, const nlohmann::ordered_json& map);

// An Upper preset: a part map without "on", "mono" and the strip's "mute" and "solo".
nlohmann::ordered_json upperPresetToJson(const SynthPart& part, const synth_engine::SynthSound* sound);
// A preset's settings onto a part, sound and "on" aside: level and pan stay when absent, the voice and glide
// settings stay without "mode", the strip keeps its mute and solo, and "cc" sets only the default controllers it
// names.
void readUpperPresetSettings(SynthPart& part, const nlohmann::ordered_json& preset);

// The effect keys each lock keeps.
const std::vector<const char*>& reverbLockKeys();
const std::vector<const char*>& delayLockKeys();
// A copy of `fx` in which the locked groups carry the values of `previous`.
nlohmann::ordered_json keepLockedEffects(const nlohmann::ordered_json& fx, const nlohmann::ordered_json& previous,
                                         bool lockReverb, bool lockDelay);

// The harmony modes a performance may name, with their menu names.
const std::vector<std::pair<std::string, std::string>>& harmonyModeNames();
// A scanned harmony scale from a stored list: at least two numbers, each cut to a whole number and taken modulo 12.
std::optional<std::vector<int>> scannedScaleFrom(const nlohmann::ordered_json& list);

// A selectable sound standing for one of the keyboard's own factory sounds. It plays through the loaded SF2
// libraries as its General MIDI equivalent, drum keys passing the user's drum key map.
synth_engine::SynthSound keyboardFactorySound(const shell::AppSettings& settings, int msb, int lsb, int program);

} // namespace brovane::synth_model

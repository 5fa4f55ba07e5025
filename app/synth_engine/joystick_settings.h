#pragma once
// What the performance controllers of one synth part do: X is pitch bend with its own range and mode each way,
// Y+ the lever pushed forward (CC 1), Y- the lever pulled back (CC 2), and aftertouch; each direction has a mode and
// an amount, two values shape the vibrato the modes ask for, and one smooths the bend. Stored per part under
// "bend" and app-wide as the "synthBend" setting, always in the 13-key JSON form of toJson.
#include "app/synth_engine/engine_kinds.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_engine {

struct JoystickSettings {
    int up = 2;   // semitones, 0..24
    int down = 2; // semitones, 0..24
    ParsedText<BendMode, bendModeOf> upMode = "pitch";
    ParsedText<BendMode, bendModeOf> downMode = "pitch";
    ParsedText<LeverMode, leverModeOf> yUpMode = "vibrato";
    ParsedText<LeverMode, leverModeOf> yDownMode = "none";
    ParsedText<LeverMode, leverModeOf> atMode = "none";
    int yUp = 60;         // percent, 0..200
    int yDown = 50;       // percent, 0..200
    int atDepth = 40;     // percent, 0..200
    int vibDelay = 350;   // ms, 0..2000
    int smooth = 0;       // ms, 0..500
    double vibRate = 5.5; // Hz, 1..12

    // Missing keys and nulls take the defaults, numbers are clamped, unknown modes fall back to the direction's
    // default; a value of the wrong JSON kind (or a map that is no object) throws StoredRecordError naming the
    // key, and nothing is returned.
    static JoystickSettings fromJson(const nlohmann::ordered_json& map);
    nlohmann::ordered_json toJson() const;
    // A clamped copy (fromJson of toJson).
    JoystickSettings copy() const { return fromJson(toJson()); }

    // Percent of `target` from the lever up and down and the pressure (each 0..1) by the modes that name it; the
    // lever pulled back bends down when it drives the pitch.
    // None is no target and gets 0.
    double amountFor(LeverMode target, double joystickUp, double joystickDown, double pressure) const;

    friend bool operator==(const JoystickSettings&, const JoystickSettings&) = default;
};

// The modes of the bend directions (X) and of the lever and aftertouch (Y), in the order the editors list them.
const std::vector<std::string_view>& joystickXModes();
const std::vector<std::string_view>& joystickYModes();

} // namespace brovane::synth_engine

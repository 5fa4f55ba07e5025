#pragma once
// How the synth answers a breath-type controller and aftertouch: which MIDI source acts as breath, through which
// curve, how strongly breath and channel pressure move level, velocity, glide, vibrato, pitch, filter and growl, and
// the two shaping stages the synth window applies to velocities and pressure before they reach the engine. Stored
// under the "synthControllers" setting in the form of toJson.
#include "app/synth_engine/engine_kinds.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <string_view>

namespace brovane::synth_engine {

// The breath source and the curves as the note and block paths compare them; an unknown source still counts as a
// source (with no controller of its own), an unknown curve is linear.
enum class BreathSource { Off, Cc2, Cc11, Cc1, At, Other };
BreathSource breathSourceOf(std::string_view source);
enum class ResponseCurve { Linear, Soft, Hard };
ResponseCurve responseCurveOf(std::string_view curve);
// The targets in the order of breathTargetNames() and aftertouchTargetNames().
enum class BreathTarget { Volume, Velocity, Glide, Vibrato, Filter, Growl };
enum class AftertouchTarget { Volume, Glide, Vibrato, Pitch, Filter, Growl };

struct ControllerTargets {
    // The amounts in percent, 0..100, in the order of the names given with the map.
    std::array<int, 6> amounts{};
    friend bool operator==(const ControllerTargets&, const ControllerTargets&) = default;
};

struct ControllerResponse {
    ParsedText<BreathSource, breathSourceOf> source = "off";     // "off", "cc2", "cc11", "cc1", "at"
    ParsedText<ResponseCurve, responseCurveOf> curve = "linear"; // "linear", "soft", "hard"
    ControllerTargets breath;                                    // in the order of breathTargetNames()
    ControllerTargets after;                                     // in the order of aftertouchTargetNames()
    int velShape = 0;                                            // -100..100
    int velMin = 1;                                              // 1..127
    int velMax = 127;                                            // 1..127
    int atGain = 100;                                            // percent, 0..200
    int atFloor = 0;                                             // percent, 0..80
    ParsedText<ResponseCurve, responseCurveOf> atCurve = "linear";

    static const std::array<const char*, 6>& breathTargetNames();
    static const std::array<const char*, 6>& aftertouchTargetNames();

    bool breathActive() const;
    bool aftertouchActive() const;
    bool aftertouchNeutral() const;
    // Amounts as fractions (percent / 100); 0 for a name that is no target.
    double breathAmount(std::string_view target) const;
    double aftertouchAmount(std::string_view target) const;
    double breathAmount(BreathTarget target) const { return breath.amounts[static_cast<std::size_t>(target)] / 100.0; }
    double aftertouchAmount(AftertouchTarget target) const
    {
        return after.amounts[static_cast<std::size_t>(target)] / 100.0;
    }
    void setBreath(std::string_view target, int percent);
    void setAftertouch(std::string_view target, int percent);
    double applyCurve(double x) const;
    // The keyboard's velocity through the velocity curve and window, 1..127.
    int shapeVelocity(int velocity) const;
    // Channel or key pressure through the floor, gain and aftertouch curve, 0..127.
    int shapeAftertouch(int pressure) const;
    // The six amounts of a stored target map: numbers clamped to 0..100, anything else (and other names) ignored.
    static ControllerTargets readTargetAmounts(const nlohmann::ordered_json* map,
                                               const std::array<const char*, 6>& names);
    // The controller number the breath source names (2, 11 or 1); -1 for "off" and "at".
    int sourceController() const;

    nlohmann::ordered_json toJson() const;
    // Missing keys and nulls take the defaults, numbers are clamped, unknown names fall back and target maps that
    // are no object read as empty; a scalar of the wrong JSON kind throws StoredRecordError naming the key.
    static ControllerResponse fromJson(const nlohmann::ordered_json& map);

    friend bool operator==(const ControllerResponse&, const ControllerResponse&) = default;
};

} // namespace brovane::synth_engine

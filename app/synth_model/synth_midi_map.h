#pragma once
// What each incoming MIDI channel does for the synth and which named control each controller drives. Stored under
// the "synthMidiMap" setting; read leniently, entry by entry, so a damaged map never stops the MIDI input.
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_model {

struct SynthMidiMap {
    std::map<int, std::string> channels; // channel index 0..15 -> role; missing: "auto"
    std::map<int, std::string> ccs;      // controller number 0..127 -> control
    bool masterOnCc7 = true;

    static SynthMidiMap fromJson(const nlohmann::ordered_json& value);
    nlohmann::ordered_json toJson() const;

    // Every channel plays the keyboard and the user assigned no controller (the CC7 flag is not looked at).
    bool isDefault() const;
    std::string roleOf(int channel) const;
    std::optional<int> partForChannel(int channel) const;
    // The user's assignment, else the built-in one (12, 13, 80, 81, and 7 while masterOnCc7 is set).
    std::optional<std::string> controlForCc(int controller) const;

    // The entries of a JSON object whose keys read as integers 0..maximum and whose values are texts the validator
    // accepts; anything else is skipped, and a value that is no object gives an empty map.
    static std::map<int, std::string> readIndexMap(const nlohmann::ordered_json& value, int maximum,
                                                   const std::function<bool(const std::string&)>& valid);
    static bool isValidRole(const std::string& role);
    static bool isValidControl(const std::string& control);

    friend bool operator==(const SynthMidiMap&, const SynthMidiMap&) = default;
};

// The controls a controller can be assigned to, in the order the dialog lists them, with their labels.
const std::vector<std::string>& synthAssignableControls();
std::string_view synthControlLabel(std::string_view control);
// The part a "part:" role or a "partVol:" control names, when the rest reads as an integer.
std::optional<int> indexAfterPrefix(std::string_view text, std::string_view prefix);

} // namespace brovane::synth_model

/*
 * Turns the stored JSON of the MIDI map into a SynthMidiMap and back, and answers what a channel
 * or a controller does. Reading passes each entry through readIndexMap with one of the two
 * validators, so the maps it fills hold only numbers in range and known texts. The lookups then
 * fall back to "auto" for an unlisted channel and to built-in assignments for an unlisted
 * controller. The control names and their labels come from one static table.
 */
#include "app/synth_model/synth_midi_map.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace brovane::synth_model {

using Json = nlohmann::ordered_json;

namespace {

// The whole text must be the number: "12" gives 12, while "", " 12", "+12", "12x" and a value too
// large for int give nullopt. A minus sign is read, so "-3" gives -3 and a caller that needs a
// range checks it.
std::optional<int> readInteger(std::string_view text)
{
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end)
        return std::nullopt;
    return value;
}

const std::vector<std::pair<std::string, std::string>>& controlTable()
{
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"master", "Volumi i përgjithshëm"},
        {"harmony", "Volumi i harmonisë"},
        {"iso", "Volumi i iso-ve"},
        {"perfNext", "Performanca tjetër"},
        {"perfPrev", "Performanca e mëparshme"},
        {"split", "Split ndiz/fik"},
        {"harmonyOn", "Harmonia ndiz/fik"},
        {"tercaScan", "Terca Scan (mbaje shtypur)"},
        {"scalaScan", "Scala Scan çerek-ton (mbaje shtypur)"},
        {"isoOn", "Iso ndiz/fik"},
        {"scalaOn", "Scala (mikrotonet) ndiz/fik"},
        {"tercaHold", "Terca HOLD ndiz/fik"},
        {"scalaHold", "Scala HOLD ndiz/fik"},
        {"transUp", "Transpose +"},
        {"transDown", "Transpose −"},
        {"transZero", "Transpose 00"},
        {"djA", "DJ: volumi i deck-ut A"},
        {"djB", "DJ: volumi i deck-ut B"},
        {"djCross", "DJ: crossfader"},
        {"djPlayA", "DJ: play/pauzë A"},
        {"djPlayB", "DJ: play/pauzë B"},
    };
    return table;
}

} // namespace

// "part:2" with the prefix "part:" gives 2. "part:" alone gives nullopt, because the empty rest is
// not an integer.
std::optional<int> indexAfterPrefix(std::string_view text, std::string_view prefix)
{
    if (text.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    return readInteger(text.substr(prefix.size()));
}

const std::vector<std::string>& synthAssignableControls()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& [name, label] : controlTable())
            out.push_back(name);
        return out;
    }();
    return names;
}

// The returned view points into the static table, so it stays valid for the whole run. A name
// outside the table, which includes every "partVol:" control, gives an empty view.
std::string_view synthControlLabel(std::string_view control)
{
    for (const auto& [name, label] : controlTable())
        if (name == control)
            return label;
    return {};
}

bool SynthMidiMap::isValidRole(const std::string& role)
{
    return role == "auto" || role == "chords" || role == "iso" || role == "off" || indexAfterPrefix(role, "part:");
}

bool SynthMidiMap::isValidControl(const std::string& control)
{
    const auto& names = synthAssignableControls();
    return std::find(names.begin(), names.end(), control) != names.end() || indexAfterPrefix(control, "partVol:");
}

// Keys are compared as numbers, so "7" and "07" are the same entry and the later one in the object
// wins. With a maximum of 15, "16" is skipped and the rest is still read.
std::map<int, std::string> SynthMidiMap::readIndexMap(const Json& value, int maximum,
                                                      const std::function<bool(const std::string&)>& valid)
{
    std::map<int, std::string> out;
    if (!value.is_object())
        return out;
    for (const auto& [key, entry] : value.items()) {
        const auto index = readInteger(key);
        if (!index || *index < 0 || *index > maximum || !entry.is_string())
            continue;
        auto text = entry.get<std::string>();
        if (valid(text))
            out[*index] = std::move(text);
    }
    return out;
}

SynthMidiMap SynthMidiMap::fromJson(const Json& value)
{
    SynthMidiMap map;
    if (!value.is_object())
        return map;
    if (const auto it = value.find("channels"); it != value.end())
        map.channels = readIndexMap(*it, 15, isValidRole);
    if (const auto it = value.find("ccs"); it != value.end())
        map.ccs = readIndexMap(*it, 127, isValidControl);
    // Only a real boolean false switches this off; a missing key, a 0 or a text leaves the default
    // true.
    if (const auto it = value.find("vol"); it != value.end() && it->is_boolean() && !it->get<bool>())
        map.masterOnCc7 = false;
    return map;
}

// Leaves out what reading restores by itself: "auto" roles and a true masterOnCc7. A map with
// explicit "auto" entries therefore comes back without them.
Json SynthMidiMap::toJson() const
{
    Json channelsOut = Json::object();
    for (const auto& [channel, role] : channels)
        if (role != "auto")
            channelsOut[std::to_string(channel)] = role;
    Json ccsOut = Json::object();
    for (const auto& [controller, control] : ccs)
        ccsOut[std::to_string(controller)] = control;
    Json out = {{"channels", std::move(channelsOut)}, {"ccs", std::move(ccsOut)}};
    if (!masterOnCc7)
        out["vol"] = false;
    return out;
}

bool SynthMidiMap::isDefault() const
{
    return ccs.empty() &&
           std::all_of(channels.begin(), channels.end(), [](const auto& entry) { return entry.second == "auto"; });
}

std::string SynthMidiMap::roleOf(int channel) const
{
    const auto it = channels.find(channel);
    return it == channels.end() ? "auto" : it->second;
}

std::optional<int> SynthMidiMap::partForChannel(int channel) const
{
    return indexAfterPrefix(roleOf(channel), "part:");
}

std::optional<std::string> SynthMidiMap::controlForCc(int controller) const
{
    // The user's entry is looked up first, so an assignment to controller 7 holds even when
    // masterOnCc7 is false.
    if (const auto it = ccs.find(controller); it != ccs.end())
        return it->second;
    switch (controller) {
    case 12:
        return "tercaScan";
    case 13:
        return "harmonyOn";
    case 80:
        return "scalaScan";
    case 81:
        return "scalaOn";
    case 7:
        if (masterOnCc7)
            return "master";
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace brovane::synth_model

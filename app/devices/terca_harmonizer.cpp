#include "app/devices/terca_harmonizer.h"

#include "app/synth_model/harmoniser.h"

#include <algorithm>
#include <cmath>

namespace brovane::devices {

using Json = nlohmann::ordered_json;

const std::vector<ScaleDegrees>& harmonyScales()
{
    static const std::vector<ScaleDegrees> scales = {
        {"Major", {0, 2, 4, 5, 7, 9, 11}},
        {"Natural minor", {0, 2, 3, 5, 7, 8, 10}},
        {"Harmonic minor", {0, 2, 3, 5, 7, 8, 11}},
        {"Melodic minor", {0, 2, 3, 5, 7, 9, 11}},
    };
    return scales;
}

const std::vector<ScaleDegrees>& maqamScales()
{
    // The same maqams the synth's harmony offers.
    return synth_model::harmonyScales();
}

namespace {

int pitchClass(int value)
{
    return ((value % 12) + 12) % 12;
}

const std::vector<int>* namedDegrees(const std::vector<ScaleDegrees>& table, std::string_view name)
{
    const auto it = std::find_if(table.begin(), table.end(), [name](const ScaleDegrees& s) { return s.first == name; });
    return it != table.end() ? &it->second : nullptr;
}

// A number cut to an integer; none for anything else.
std::optional<long long> intOf(const Json& value)
{
    if (value.is_number_unsigned()) {
        return static_cast<long long>(std::min<std::uint64_t>(value.get<std::uint64_t>(), 1u << 30));
    }
    if (value.is_number_integer()) {
        return value.get<long long>();
    }
    if (!value.is_number() || !std::isfinite(value.get<double>())) {
        return std::nullopt;
    }
    return static_cast<long long>(std::trunc(std::clamp(value.get<double>(), -1e9, 1e9)));
}

std::optional<long long> storedInt(const Json& map, const char* key)
{
    const auto it = map.find(key);
    return it != map.end() ? intOf(*it) : std::nullopt;
}

void loadInt(const Json& map, const char* key, int low, int high, int& field)
{
    if (const auto value = storedInt(map, key)) {
        field = static_cast<int>(std::clamp<long long>(*value, low, high));
    }
}

void loadBool(const Json& map, const char* key, bool& field)
{
    const auto it = map.find(key);
    if (it != map.end() && it->is_boolean()) {
        field = it->get<bool>();
    }
}

MidiMessage noteOff(int channel, int note)
{
    return {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note), 0};
}

} // namespace

std::vector<int> scaleDegreesFromNotes(const std::vector<int>& pitchClasses, int first)
{
    std::vector<int> degrees{0};
    for (int n : pitchClasses) {
        degrees.push_back(pitchClass(n - first));
    }
    std::sort(degrees.begin(), degrees.end());
    degrees.erase(std::unique(degrees.begin(), degrees.end()), degrees.end());
    return degrees;
}

TercaHarmonizer TercaHarmonizer::fromSettings(const Json& map)
{
    TercaHarmonizer model;
    if (!map.is_object()) {
        return model;
    }
    if (const auto it = map.find("cents");
        it != map.end() && it->is_array() && it->size() == 12 &&
        std::all_of(it->begin(), it->end(), [](const Json& v) { return intOf(v).has_value(); })) {
        for (std::size_t i = 0; i < 12; ++i) {
            model.cents[i] = static_cast<int>(std::clamp<long long>(intOf((*it)[i]).value_or(0), -63, 63));
        }
    }
    loadInt(map, "microStep", -63, 63, model.microStep);
    loadBool(map, "tercaOn", model.on);
    if (const auto tonic = storedInt(map, "tonic")) {
        model.tonic = static_cast<int>(((*tonic % 12) + 12) % 12);
    }
    if (const auto it = map.find("scale"); it != map.end() && it->is_string()) {
        model.scale = it->get<std::string>();
    }
    loadBool(map, "upper", model.upper);
    loadInt(map, "steps", 1, 7, model.steps);
    loadInt(map, "octave", -1, 1, model.octave);
    loadInt(map, "level", 1, 127, model.level);
    loadInt(map, "outChannel", -1, 15, model.outChannel);
    loadInt(map, "inChannel", -1, 15, model.inChannel);
    loadInt(map, "split", -1, 127, model.split);
    loadBool(map, "splitBelow", model.splitBelow);
    loadBool(map, "pass", model.pass);
    if (const auto it = map.find("scanDegrees"); it != map.end() && it->is_array()) {
        for (const Json& value : *it) {
            if (const auto degree = intOf(value)) {
                model.scanDegrees.push_back(static_cast<int>(((*degree % 12) + 12) % 12));
            }
        }
        std::sort(model.scanDegrees.begin(), model.scanDegrees.end());
        model.scanDegrees.erase(std::unique(model.scanDegrees.begin(), model.scanDegrees.end()),
                                model.scanDegrees.end());
    }
    return model;
}

Json TercaHarmonizer::toSettings() const
{
    Json map = Json::object();
    map["cents"] = cents;
    map["tercaOn"] = on;
    map["tonic"] = tonic;
    map["scale"] = scale;
    map["upper"] = upper;
    map["steps"] = steps;
    map["octave"] = octave;
    map["level"] = level;
    map["outChannel"] = outChannel;
    map["inChannel"] = inChannel;
    map["split"] = split;
    map["splitBelow"] = splitBelow;
    map["pass"] = pass;
    map["scanDegrees"] = scanDegrees;
    map["microStep"] = microStep;
    return map;
}

std::vector<int> TercaHarmonizer::scalePitchClasses() const
{
    const std::vector<int>* degrees = nullptr;
    if (scale == scanScaleName && scanDegrees.size() >= 2) {
        degrees = &scanDegrees;
    }
    if (degrees == nullptr) {
        degrees = namedDegrees(harmonyScales(), scale);
    }
    if (degrees == nullptr) {
        degrees = namedDegrees(maqamScales(), scale);
    }
    if (degrees == nullptr) {
        degrees = namedDegrees(harmonyScales(), "Major");
    }
    std::vector<int> classes;
    for (int degree : *degrees) {
        classes.push_back(pitchClass(tonic + degree));
    }
    std::sort(classes.begin(), classes.end());
    return classes;
}

std::optional<int> TercaHarmonizer::harmonyNote(int note) const
{
    const std::vector<int> s = scalePitchClasses();
    const int e = static_cast<int>(s.size());
    const int pc = pitchClass(note);
    // The note's own degree, else the nearest one below it (from the octave below when none is).
    int d = e - 1;
    for (int i = 0; i < e; ++i) {
        if (s[static_cast<std::size_t>(i)] <= pc) {
            d = i;
        }
    }
    const int t = upper ? d + steps : d - steps;
    const int h = static_cast<int>(std::floor(static_cast<double>(t) / e));
    const int w = t - e * h;
    const int candidate = note - s[static_cast<std::size_t>(d)] + s[static_cast<std::size_t>(w)] + 12 * h + 12 * octave;
    if (candidate < 0 || candidate > 127 || candidate == note) {
        return std::nullopt;
    }
    return candidate;
}

std::vector<MidiMessage> TercaHarmonizer::process(const MidiMessage& message)
{
    if (message.empty()) {
        return {};
    }
    const int status = message[0];
    const int ch = status & 0x0F;
    const int type = status & 0xF0;
    const bool ofInterest =
        (type == 0x90 || type == 0x80) && message.size() >= 3 && (inChannel == -1 || inChannel == ch);
    if (!ofInterest) {
        return pass ? std::vector<MidiMessage>{message} : std::vector<MidiMessage>{};
    }
    const int note = message[1];
    const int velocity = message[2];
    const bool noteOn = type == 0x90 && velocity > 0;

    if (noteOn && microScan) {
        int& offset = cents[static_cast<std::size_t>(pitchClass(note))];
        offset = offset != 0 ? 0 : microStep;
        centsChanged = true;
        ++changeCount;
        return {};
    }
    if (noteOn && tercaScan) {
        const int pc = pitchClass(note);
        if (scanNotes.empty()) {
            tonic = pc;
            scanNotes = {pc};
        }
        else {
            if (pc != scanNotes.front()) {
                const auto it = std::find(scanNotes.begin(), scanNotes.end(), pc);
                if (it != scanNotes.end()) {
                    scanNotes.erase(it);
                }
                else {
                    scanNotes.push_back(pc);
                }
            }
            scanDegrees = scaleDegreesFromNotes(scanNotes, scanNotes.front());
            if (scanNotes.size() >= 2) {
                scale = std::string(scanScaleName);
            }
        }
        ++changeCount;
        return {};
    }

    std::vector<MidiMessage> result;
    if (pass) {
        result.push_back(message);
    }
    const int outCh = channelFor(ch);
    const int key = ch * 256 + note;
    const auto playing =
        std::find_if(sounding.begin(), sounding.end(), [key](const auto& e) { return e.first == key; });
    if (playing != sounding.end()) {
        // A release, or the same note struck again before its release: the added note stops first.
        result.push_back(noteOff(outCh, playing->second));
        sounding.erase(playing);
    }
    if (!noteOn || !on) {
        return result;
    }
    if (split >= 0 && (splitBelow ? note >= split : note < split)) {
        return result;
    }
    const auto added = harmonyNote(note);
    if (!added) {
        return result;
    }
    sounding.emplace_back(key, *added);
    const int v = std::clamp(static_cast<int>(std::lround(level * velocity / 100.0)), 1, 127);
    result.push_back(
        {static_cast<std::uint8_t>(0x90 | outCh), static_cast<std::uint8_t>(*added), static_cast<std::uint8_t>(v)});
    return result;
}

std::vector<MidiMessage> TercaHarmonizer::releaseAll()
{
    std::vector<MidiMessage> offs;
    for (const auto& [key, added] : sounding) {
        offs.push_back(noteOff(channelFor(key / 256), added));
    }
    sounding.clear();
    return offs;
}

std::vector<std::string> TercaHarmonizer::scaleChoices() const
{
    std::vector<std::string> names;
    for (const auto& s : harmonyScales()) {
        names.push_back(s.first);
    }
    for (const auto& s : maqamScales()) {
        if (s.first != "Equal" && s.first != "Minor") {
            names.push_back(s.first);
        }
    }
    if (scanDegrees.size() >= 2) {
        names.emplace_back(scanScaleName);
    }
    return names;
}

void TercaHarmonizer::switchHarmonyScan(bool running)
{
    tercaScan = running;
    scanNotes.clear();
    if (running) {
        microScan = false;
    }
}

void TercaHarmonizer::switchMicroScan(bool running)
{
    microScan = running;
    if (running) {
        tercaScan = false;
        scanNotes.clear();
    }
}

} // namespace brovane::devices

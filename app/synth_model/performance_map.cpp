#include "app/synth_model/performance_map.h"

#include "app/formats/factory_sounds.h"
#include "app/synth_engine/stored_record_error.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/drum_keys.h"
#include "app/synth_model/gm_sound.h"
#include "app/synth_model/library_banks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace brovane::synth_model {

using Json = nlohmann::ordered_json;

namespace {

const Json* valueAt(const Json& map, const char* key)
{
    if (!map.is_object())
        return nullptr;
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &*found;
}

// Saturates instead of overflowing: a stored 1e300 is only a very large number.
int toInt(double value)
{
    if (std::isnan(value))
        return 0;
    const double cut = std::trunc(value);
    return static_cast<int>(std::clamp(cut, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

int toInt(const Json& value)
{
    if (value.is_number_unsigned())
        return static_cast<int>(std::min<std::uint64_t>(value.get<std::uint64_t>(), std::numeric_limits<int>::max()));
    if (value.is_number_integer())
        return static_cast<int>(std::clamp<std::int64_t>(value.get<std::int64_t>(), std::numeric_limits<int>::min(),
                                                         std::numeric_limits<int>::max()));
    return toInt(value.get<double>());
}

int clampedOr(std::optional<int> value, int fallback, int low, int high)
{
    return std::clamp(value.value_or(fallback), low, high);
}

const std::vector<int>& defaultControllerNumbers()
{
    static const std::vector<int> numbers = [] {
        std::vector<int> n;
        for (const auto& [controller, value] : defaultPartControllers())
            n.push_back(controller);
        return n;
    }();
    return numbers;
}

// A stored record read by its own reader; one of the wrong kind counts as absent.
template <class Read> auto readOrNone(const Json* map, Read read) -> std::optional<decltype(read(*map))>
{
    if (map == nullptr)
        return std::nullopt;
    try {
        return read(*map);
    }
    catch (const synth_engine::StoredRecordError&) {
        return std::nullopt;
    }
    catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<bool> flagAt(const Json& map, const char* key)
{
    const Json* v = valueAt(map, key);
    return v && v->is_boolean() ? std::optional(v->get<bool>()) : std::nullopt;
}

std::optional<std::string> textAt(const Json& map, const char* key)
{
    const Json* v = valueAt(map, key);
    return v && v->is_string() ? std::optional(v->get<std::string>()) : std::nullopt;
}

std::optional<double> numberAt(const Json& map, const char* key)
{
    const Json* v = valueAt(map, key);
    return v && v->is_number() ? std::optional(v->get<double>()) : std::nullopt;
}

std::optional<int> integerAt(const Json& map, const char* key)
{
    const Json* v = valueAt(map, key);
    return v && v->is_number_integer() ? std::optional(toInt(*v)) : std::nullopt;
}

std::optional<int> wholeAt(const Json& map, const char* key)
{
    const Json* v = valueAt(map, key);
    return v && v->is_number() ? std::optional(toInt(*v)) : std::nullopt;
}

const Json* mapAt(const Json& map, const char* key)
{
    const Json* v = valueAt(map, key);
    return v && v->is_object() ? v : nullptr;
}

PerformancePartMaps performancePartMaps(const Json* performance)
{
    PerformancePartMaps maps;
    if (performance == nullptr || !performance->is_object())
        return maps;
    const Json* list = valueAt(*performance, "parts");
    if (list == nullptr || !list->is_array())
        return maps;
    const bool current = integerAt(*performance, "pv") == performanceLayoutVersion;
    // The older layout kept three Upper parts and the Lower part.
    static constexpr std::array<int, 4> olderTargets{0, 1, 2, lowerPart};
    const std::size_t count = current ? maps.size() : olderTargets.size();
    for (std::size_t i = 0; i < std::min(count, list->size()); ++i) {
        const Json& element = (*list)[i];
        if (!element.is_object())
            continue;
        const auto target = current ? i : static_cast<std::size_t>(olderTargets[i]);
        maps[target] = element;
    }
    return maps;
}

int performanceUppers(const Json& performance, const PerformancePartMaps& parts)
{
    if (const auto stored = wholeAt(performance, "uppers"))
        return std::clamp(*stored, 1, 12);
    int reach = 0;
    for (int k = 0; k < 12; ++k) {
        const auto& m = parts[static_cast<std::size_t>(k)];
        if (m && valueAt(*m, "id") != nullptr && !(*m)["id"].is_null())
            reach = k + 1;
    }
    return std::clamp(std::max(3, reach), 1, 12);
}

Json partToJson(const SynthPart& part, const synth_engine::SynthSound* sound)
{
    Json m = Json::object();
    m["id"] = sound ? Json(sound->libraryKey()) : Json(nullptr);
    m["name"] = sound ? Json(sound->name) : Json(nullptr);
    m["on"] = part.on;
    m["vol"] = part.vol;
    m["pan"] = part.pan;
    m["oct"] = part.oct;
    m["mono"] = part.voice.mono;
    Json cc = Json::object();
    for (const auto& [controller, value] : part.cc)
        cc[std::to_string(controller)] = value;
    m["cc"] = std::move(cc);
    m["mode"] = part.voice.toJson();
    m["strip"] = part.strip.toJson();
    m["harm"] = part.harm;
    m["hold"] = part.hold;
    m["scaleOn"] = part.scaleOn;
    m["fine"] = part.fine;
    m["velLo"] = part.velLo;
    m["velHi"] = part.velHi;
    m["velCurve"] = part.velCurve;
    m["velFixed"] = part.velFixed;
    m["lo"] = part.lo;
    m["hi"] = part.hi;
    if (part.bend)
        m["bend"] = part.bend->toJson();
    return m;
}

namespace {

// The part map's keys a performance and an Upper preset read alike.
void readSharedPartFields(SynthPart& part, const Json& m)
{
    part.harm = flagAt(m, "harm").value_or(true);
    part.hold = flagAt(m, "hold").value_or(false);
    part.scaleOn = flagAt(m, "scaleOn").value_or(true);
    part.fine = clampedOr(wholeAt(m, "fine"), 0, -100, 100);
    part.velLo = clampedOr(wholeAt(m, "velLo"), 1, 1, 127);
    part.velHi = clampedOr(wholeAt(m, "velHi"), 127, 1, 127);
    const std::string curve = textAt(m, "velCurve").value_or("normal");
    static const std::vector<std::string> curves{"soft", "normal", "hard", "fixed"};
    part.velCurve = std::find(curves.begin(), curves.end(), curve) != curves.end() ? curve : "normal";
    part.velFixed = clampedOr(wholeAt(m, "velFixed"), 100, 1, 127);
    part.lo = clampedOr(wholeAt(m, "lo"), 0, 0, 127);
    part.hi = clampedOr(wholeAt(m, "hi"), 127, 0, 127);
    part.bend = readOrNone(mapAt(m, "bend"), &synth_engine::JoystickSettings::fromJson);
}

// A strip map of the wrong shape gives the defaults rather than a half-read strip.
void readStrip(synth_engine::MixerStrip& target, Json map)
{
    synth_engine::MixerStrip strip;
    try {
        strip.applyJson(map);
    }
    catch (const synth_engine::StoredRecordError&) {
        strip.applyJson(
            Json{{"mute", flagAt(map, "mute").value_or(false)}, {"solo", flagAt(map, "solo").value_or(false)}});
    }
    target.copyFrom(strip);
}

void takeDefaultControllers(SynthPart& part, const Json* cc)
{
    if (cc == nullptr)
        return;
    const auto& numbers = defaultControllerNumbers();
    for (const auto& [key, value] : cc->items()) {
        if (!value.is_number_integer())
            continue;
        const auto number =
            std::find_if(numbers.begin(), numbers.end(), [&key = key](int n) { return std::to_string(n) == key; });
        if (number != numbers.end())
            part.setController(*number, toInt(value));
    }
}

} // namespace

void readPartSettings(SynthPart& part, const Json& m)
{
    part.vol = clampedOr(integerAt(m, "vol"), 110, 0, 127);
    part.pan = clampedOr(integerAt(m, "pan"), 64, 0, 127);
    part.cc = defaultPartControllers();
    const Json* cc = mapAt(m, "cc");
    if (auto voice = readOrNone(mapAt(m, "mode"), &synth_engine::VoiceGlideSettings::fromJson)) {
        part.voice = std::move(*voice);
    }
    else {
        part.voice = synth_engine::VoiceGlideSettings{};
        part.voice.mono = flagAt(m, "mono").value_or(false);
        part.voice.glide = cc ? clampedOr(integerAt(*cc, "5"), 0, 0, 127) : 0;
    }
    const Json* strip = mapAt(m, "strip");
    readStrip(part.strip, strip ? *strip : Json::object());
    part.oct = clampedOr(integerAt(m, "oct"), 0, -3, 3);
    readSharedPartFields(part, m);
    takeDefaultControllers(part, cc);
}

Json upperPresetToJson(const SynthPart& part, const synth_engine::SynthSound* sound)
{
    Json m = partToJson(part, sound);
    m.erase("on");
    m.erase("mono");
    m["strip"].erase("mute");
    m["strip"].erase("solo");
    return m;
}

void readUpperPresetSettings(SynthPart& part, const Json& preset)
{
    part.vol = clampedOr(wholeAt(preset, "vol"), part.vol, 0, 127);
    part.pan = clampedOr(wholeAt(preset, "pan"), part.pan, 0, 127);
    part.oct = clampedOr(wholeAt(preset, "oct"), 0, -3, 3);
    readSharedPartFields(part, preset);
    if (auto voice = readOrNone(mapAt(preset, "mode"), &synth_engine::VoiceGlideSettings::fromJson))
        part.voice = std::move(*voice);
    const Json* strip = mapAt(preset, "strip");
    Json kept = strip ? *strip : Json::object();
    kept["mute"] = part.strip.mute;
    kept["solo"] = part.strip.solo;
    readStrip(part.strip, std::move(kept));
    takeDefaultControllers(part, mapAt(preset, "cc"));
}

const std::vector<const char*>& reverbLockKeys()
{
    static const std::vector<const char*> keys{"room", "damp", "pre", "rtype"};
    return keys;
}

const std::vector<const char*>& delayLockKeys()
{
    static const std::vector<const char*> keys{"delay", "fb", "dlow", "dhigh", "ping", "sync", "bpm"};
    return keys;
}

Json keepLockedEffects(const Json& fx, const Json& previous, bool lockReverb, bool lockDelay)
{
    Json kept = fx;
    const auto keep = [&](const std::vector<const char*>& keys) {
        for (const char* key : keys)
            if (const Json* value = valueAt(previous, key))
                kept[key] = *value;
    };
    if (lockReverb)
        keep(reverbLockKeys());
    if (lockDelay)
        keep(delayLockKeys());
    return kept;
}

const std::vector<std::pair<std::string, std::string>>& harmonyModeNames()
{
    static const std::vector<std::pair<std::string, std::string>> modes{
        {"scale", "Si mikrotuneri"},
        {"Ajam (Major)", "Maxhor"},
        {"Minor", "Minor natyror"},
        {"Nahawand", "Minor harmonik"},
        {"Hijaz", "Hixhaz"},
        {"chromatic", "Kromatik (paralel)"},
        {"Scan", "Shkalla e skanuar (Terca Scan)"},
    };
    return modes;
}

std::optional<std::vector<int>> scannedScaleFrom(const Json& list)
{
    if (!list.is_array() || list.size() < 2)
        return std::nullopt;
    std::vector<int> degrees;
    for (const Json& element : list) {
        if (!element.is_number())
            return std::nullopt;
        degrees.push_back(((toInt(element) % 12) + 12) % 12);
    }
    return degrees;
}

synth_engine::SynthSound keyboardFactorySound(const shell::AppSettings& settings, int msb, int lsb, int program)
{
    synth_engine::SynthSound s;
    s.library = "Korg (fabrikë)";
    s.programCode = msb * 128 + lsb;
    s.program = program;
    s.isKorgFactory = true;
    const formats::FactorySound* entry = formats::factorySoundInfo(msb, lsb, program, settings.targetModel());
    s.name =
        entry ? entry->name : "Korg " + std::to_string(msb) + "-" + std::to_string(lsb) + "-" + std::to_string(program);
    if (entry)
        s.categoryText = entry->category;
    const SoundAddress gm = gmSoundFor(settings, msb, lsb, program);
    const auto isKit = [](int bank) { return bank == 120 || bank == 127; };
    s.isDrum = isKit(gm.msb) || (entry && isKit(entry->msb));
    const int gmMsb = s.isDrum ? 120 : gm.msb;
    s.zoneSource = [settings = &settings, gm, gmMsb, drum = s.isDrum](int key, int velocity) {
        const int played = drum ? drumKeyFor(*settings, key) : key;
        for (const auto& bank : loadedLibraryBanks()) {
            auto zones = bank->zonesFor(gmMsb, gm.lsb, gm.program, played, velocity, drum);
            if (!zones.empty())
                return zones;
        }
        return synth_engine::ZoneList{};
    };
    return s;
}

} // namespace brovane::synth_model

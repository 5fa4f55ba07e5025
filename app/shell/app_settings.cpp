#include "app/shell/app_settings.h"

#include "app/shell/data_folder.h"
#include "app/shell/safe_write.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>

namespace brovane::shell {

namespace fs = std::filesystem;

namespace {

// A key's reader: returns the normalised value, or nullopt when the stored value cannot be used.
using Reader = std::function<std::optional<Json>(const Json&)>;

struct KeySpec {
    std::string name;
    Json fallback;  // null: not set
    Reader read;
};

std::optional<Json> readBool(const Json& v)
{
    if (v.is_boolean())
        return v;
    return std::nullopt;
}

Reader intIn(std::int64_t lo, std::int64_t hi)
{
    return [lo, hi](const Json& v) -> std::optional<Json> {
        if (v.is_number_integer())
            return Json(std::clamp<std::int64_t>(v.get<std::int64_t>(), lo, hi));
        // A whole number written with a decimal point is still that number.
        if (v.is_number_float()) {
            const double d = v.get<double>();
            if (std::isfinite(d) && d == std::floor(d))
                return Json(std::clamp<std::int64_t>(static_cast<std::int64_t>(std::clamp(d, -9e15, 9e15)), lo, hi));
        }
        return std::nullopt;
    };
}

const Reader readInt = intIn(INT64_MIN, INT64_MAX);

Reader realIn(double lo, double hi)
{
    return [lo, hi](const Json& v) -> std::optional<Json> {
        if (v.is_number() && std::isfinite(v.get<double>()))
            return Json(std::clamp(v.get<double>(), lo, hi));
        return std::nullopt;
    };
}

std::optional<Json> readText(const Json& v)
{
    if (v.is_string())
        return v;
    return std::nullopt;
}

std::optional<Json> readMap(const Json& v)
{
    if (v.is_object())
        return v;
    return std::nullopt;
}

std::optional<Json> readAny(const Json& v) { return v; }

std::optional<Json> readTextList(const Json& v)
{
    if (!v.is_array())
        return std::nullopt;
    Json out = Json::array();
    for (const auto& item : v)
        if (item.is_string())
            out.push_back(item);
    return out;
}

// A map whose values must have one shape; entries of another shape are dropped, the others kept in order.
Reader mapOf(std::function<std::optional<Json>(const Json&)> value)
{
    return [value](const Json& v) -> std::optional<Json> {
        if (!v.is_object())
            return std::nullopt;
        Json out = Json::object();
        for (const auto& [k, item] : v.items())
            if (auto good = value(item))
                out[k] = *good;
        return out;
    };
}

std::optional<Json> readScale(const Json& v)
{
    if (!v.is_array() || v.size() != 12)
        return std::nullopt;
    Json cents = Json::array();
    for (const auto& c : v) {
        if (!c.is_number() || !std::isfinite(c.get<double>()))
            return std::nullopt;
        cents.push_back(std::clamp<std::int64_t>(std::llround(std::clamp(c.get<double>(), -1e6, 1e6)), -100, 100));
    }
    return cents;
}

std::optional<Json> readRibbonMode(const Json& v)
{
    static const std::set<std::string> modes = {"pitch", "vibrato", "filter", "expression"};
    if (v.is_string() && modes.count(v.get<std::string>()))
        return v;
    return Json("pitch");
}

std::optional<Json> readLanguage(const Json& v)
{
    if (v.is_string())
        return v;
    return std::nullopt;
}

const std::vector<KeySpec>& keySpecs()
{
    static const std::vector<KeySpec> specs = {
        {"language", "sq", readLanguage},
        {"mergePlayedOnly", false, readBool},
        {"mergeUsedDrumSamplesOnly", false, readBool},
        {"targetModel", nullptr, readText},
        {"customSampleMb", nullptr, intIn(0, INT32_MAX)},
        {"convertTemplatePa4", nullptr, readText},
        {"convertTemplatePa5", nullptr, readText},
        {"midiIn", nullptr, readText},
        {"midiOut", nullptr, readText},
        {"audioOut", nullptr, readText},
        {"sampleRate", 48000, readInt},
        {"bufferFrames", 512, readInt},
        {"bitDepth", 16, readInt},
        {"exclusiveAudio", true, readBool},
        {"autoBuffer", true, readBool},
        {"autoBufferMs", nullptr, readAny},
        {"synthFast", false, readBool},
        {"outputVolume", 1.0, realIn(0.0, 1.5)},
        {"metronomeVolume", 0.7, realIn(0.0, 1.0)},
        {"metronomeSound", 0, readInt},
        {"synthBend", Json::object(), readMap},
        {"synthOctave", 0, intIn(-3, 3)},
        {"synthTranspose", 0, intIn(-12, 12)},
        {"synthTuneCents", 0, intIn(-100, 100)},
        {"ribbonCc", -1, intIn(-1, 127)},
        {"ribbonMode", "pitch", readRibbonMode},
        {"vst", Json::object(), mapOf(readText)},
        {"soundFonts", Json::array(), readTextList},
        {"drumKeyMap", Json::object(), mapOf(readInt)},
        {"korgPilot", Json::object(), readMap},
        {"soundMap", Json::object(), mapOf(readText)},
        {"favorites", Json::array(), readTextList},
        {"tags", Json::object(), mapOf(readTextList)},
        {"library", Json::array(), readTextList},
        {"shortcuts", Json::object(), mapOf(readTextList)},
        {"quantPresets", Json::object(), mapOf(readMap)},
        {"synthControllers", Json::object(), readMap},
        {"toneDesigns", Json::object(), mapOf(readMap)},
        {"harmonyPresets", Json::object(), mapOf(readMap)},
        {"streamPaths", Json::array(), readTextList},
        {"synthLive", Json::object(), readMap},
        {"oscPresets", Json::object(), mapOf(readMap)},
        {"fxPresets", Json::object(), mapOf(readMap)},
        {"trackPresets", Json::object(), mapOf(readMap)},
        {"busPresets", Json::object(), mapOf(readMap)},
        {"glidePresets", Json::object(), mapOf(readMap)},
        {"synthHideKeys", false, readBool},
        {"synthHideTop", false, readBool},
        {"synthLockReverb", false, readBool},
        {"synthLockDelay", false, readBool},
        {"synthMidiMap", Json::object(), readMap},
        {"synthPresets", Json::object(), mapOf(readMap)},
        {"synthScales", Json::object(), mapOf(readScale)},
        {"synthFavorites", Json::array(), readTextList},
        {"synthSetPath", nullptr, readText},
        {"synthSetSig", nullptr, readText},
        {"synthBaseSet", 0, readInt},
    };
    return specs;
}

const KeySpec* specFor(std::string_view key)
{
    for (const auto& spec : keySpecs())
        if (spec.name == key)
            return &spec;
    return nullptr;
}

// Builds the document from a SAX stream so that a file cut off part-way still yields every top-level entry
// that was complete before the cut.
class PartialObjectReader : public nlohmann::json_sax<Json> {
public:
    Json root;
    std::set<std::string> completeKeys;
    bool failed = false;

    bool null() override { return value(Json(nullptr)); }
    bool boolean(bool v) override { return value(Json(v)); }
    bool number_integer(number_integer_t v) override { return value(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return value(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return value(Json(v)); }
    bool string(string_t& v) override { return value(Json(v)); }
    bool binary(binary_t& v) override { return value(Json::binary(v)); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override
    {
        keys_.back() = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        failed = true;
        return false;
    }

private:
    std::vector<Json*> stack_;
    std::vector<std::string> keys_;

    Json* place(Json v)
    {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        Json& slot = parent[keys_.back()];
        slot = std::move(v);
        return &slot;
    }
    void noteComplete()
    {
        if (stack_.size() == 1)
            completeKeys.insert(keys_.back());
    }
    bool value(Json v)
    {
        place(std::move(v));
        noteComplete();
        return true;
    }
    bool open(Json v)
    {
        stack_.push_back(place(std::move(v)));
        keys_.emplace_back();
        return true;
    }
    bool close()
    {
        stack_.pop_back();
        keys_.pop_back();
        noteComplete();
        return true;
    }
};

std::atomic<std::uint64_t> saveCounter{0};

std::unique_ptr<AppSettings>& sharedSlot()
{
    static std::unique_ptr<AppSettings> slot;
    return slot;
}

}  // namespace

AppSettings::AppSettings(fs::path file) : file_(std::move(file)) {}

AppSettings AppSettings::load(const fs::path& file)
{
    AppSettings settings(file);
    std::string text;
    try {
        text = readWholeFile(file);
    }
    catch (const std::exception&) {
        return settings;  // no file yet: all defaults
    }

    PartialObjectReader reader;
    Json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, /*strict=*/true);
    if (!reader.root.is_object()) {
        settings.problems_.push_back("the file is not a JSON object; every setting has its default");
        return settings;
    }
    Json stored = std::move(reader.root);
    if (reader.failed) {
        Json complete = Json::object();
        for (auto& [k, v] : stored.items())
            if (reader.completeKeys.count(k))
                complete[k] = std::move(v);
        stored = std::move(complete);
        settings.problems_.push_back("the file is cut off or damaged; the entries before the damage were kept");
    }

    for (auto& [key, value] : stored.items()) {
        const KeySpec* spec = specFor(key);
        if (spec == nullptr) {
            settings.values_[key] = std::move(value);
            continue;
        }
        if (value.is_null())
            continue;
        if (auto good = spec->read(value)) {
            settings.values_[key] = std::move(*good);
        }
        else {
            settings.problems_.push_back(key + ": unreadable value " + value.dump() + ", default used");
        }
    }
    return settings;
}

AppSettings& AppSettings::shared()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<AppSettings>(load(settingsFile()));
    return *slot;
}

void AppSettings::resetShared(const fs::path& file) { sharedSlot() = std::make_unique<AppSettings>(load(file)); }

bool AppSettings::save()
{
    ++saveCounter;
    try {
        writeFileSafely(file_, values_.dump(2) + "\n");
        return true;
    }
    catch (const std::exception&) {
        return false;
    }
}

Json AppSettings::get(std::string_view key) const
{
    if (auto hit = values_.find(std::string(key)); hit != values_.end())
        return *hit;
    if (const KeySpec* spec = specFor(key))
        return spec->fallback;
    return nullptr;
}

bool AppSettings::getBool(std::string_view key) const
{
    const Json v = get(key);
    return v.is_boolean() && v.get<bool>();
}

std::int64_t AppSettings::getInt(std::string_view key) const
{
    const Json v = get(key);
    return v.is_number() ? v.get<std::int64_t>() : 0;
}

double AppSettings::getReal(std::string_view key) const
{
    const Json v = get(key);
    return v.is_number() ? v.get<double>() : 0.0;
}

std::optional<std::string> AppSettings::getText(std::string_view key) const
{
    const Json v = get(key);
    if (v.is_string())
        return v.get<std::string>();
    return std::nullopt;
}

void AppSettings::set(std::string_view key, Json value)
{
    if (value.is_null()) {
        remove(key);
        return;
    }
    if (const KeySpec* spec = specFor(key)) {
        auto good = spec->read(value);
        if (!good)
            throw std::invalid_argument("Bad value for setting " + std::string(key) + ": " + value.dump());
        value = std::move(*good);
    }
    values_[std::string(key)] = std::move(value);
}

void AppSettings::remove(std::string_view key) { values_.erase(std::string(key)); }

bool AppSettings::contains(std::string_view key) const { return values_.contains(std::string(key)); }

std::string AppSettings::targetModel() const { return getText("targetModel").value_or("pa4x"); }

std::string AppSettings::language() const { return getText("language").value_or("sq"); }

std::vector<std::pair<std::string, Json>> AppSettings::knownKeys()
{
    std::vector<std::pair<std::string, Json>> keys;
    for (const auto& spec : keySpecs())
        keys.emplace_back(spec.name, spec.fallback);
    return keys;
}

std::uint64_t settingsSaveCount() { return saveCounter.load(); }

}  // namespace brovane::shell

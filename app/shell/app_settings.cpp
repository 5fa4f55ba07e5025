#include "app/shell/app_settings.h"

#include "app/shell/data_folder.h"
#include "app/shell/own_files.h"
#include "app/shell/safe_write.h"
#include "app/shell/work_log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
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
    Json fallback; // null: not set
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
        // Read as unsigned first: a value above the signed range would otherwise come back wrapped negative.
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            return Json(hi < 0 || u > static_cast<std::uint64_t>(hi) ? hi : std::max(static_cast<std::int64_t>(u), lo));
        }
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

std::optional<Json> readAny(const Json& v)
{
    return v;
}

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
        // Keys of a parsed object are unique already: appended without the ordered object's search for each one.
        Json out = Json::object();
        auto& members = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
        for (const auto& [k, item] : v.items())
            if (auto good = value(item))
                members.emplace_back(k, std::move(*good));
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

// One top-level entry of the settings file as the lenient reader found it: the value when its text parsed, else
// nothing (the key then keeps its default) and the reason.
struct StoredEntry {
    std::string key;
    std::optional<Json> value;
    std::string problem;
};

struct StoredObject {
    bool isObject = false;
    bool damaged = false; // something of the file could not be taken over as it stands
    std::vector<StoredEntry> entries;
    std::vector<std::string> problems;
};

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads the top-level object entry by entry, so that a value the JSON parser refuses (a byte that is not UTF-8,
// NaN, 1e400, a nesting deeper than we accept) costs only its own key and the entries after it are still read. Each
// value's extent is found by a flat scan of brackets and strings, then the value alone is parsed.
class LenientObjectReader {
  public:
    explicit LenientObjectReader(std::string_view text) : m_text(text) {}

    StoredObject read()
    {
        skipSpace();
        if (atEnd() || m_text[m_pos] != '{') {
            m_out.damaged = !m_text.empty();
            m_out.problems.push_back("the file is not a JSON object; every setting has its default");
            return std::move(m_out);
        }
        m_out.isObject = true;
        ++m_pos;
        while (true) {
            skipSpace();
            if (atEnd()) {
                cutOff();
                break;
            }
            if (m_text[m_pos] == '}') {
                ++m_pos;
                skipSpace();
                if (!atEnd())
                    damage("text after the end of the settings object was ignored");
                break;
            }
            if (m_text[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (!readEntry())
                break;
        }
        return std::move(m_out);
    }

  private:
    std::string_view m_text;
    std::size_t m_pos = 0;
    StoredObject m_out;

    bool atEnd() const { return m_pos >= m_text.size(); }

    void skipSpace()
    {
        while (!atEnd() && isJsonSpace(m_text[m_pos]))
            ++m_pos;
    }

    void damage(std::string problem)
    {
        m_out.damaged = true;
        m_out.problems.push_back(std::move(problem));
    }

    void cutOff() { damage("the file is cut off; the entries before the cut were kept"); }

    // The end of the string starting at m_pos (just past its closing quote); nullopt when the text ends first.
    std::optional<std::size_t> stringEnd() const
    {
        for (std::size_t i = m_pos + 1; i < m_text.size(); ++i) {
            if (m_text[i] == '\\')
                ++i;
            else if (m_text[i] == '"')
                return i + 1;
        }
        return std::nullopt;
    }

    // One `"key": value`; false when the file ends inside it. Each value's extent comes from a flat scan.
    bool readEntry()
    {
        if (m_text[m_pos] != '"') {
            // Not a key: skip to the next entry.
            const auto end = scanJsonExtent(m_text, m_pos, true).end;
            damage("text that is not a setting was skipped");
            if (!end)
                return false;
            m_pos = std::max(*end, m_pos + 1);
            return true;
        }
        const auto keyEnd = stringEnd();
        if (!keyEnd) {
            cutOff();
            return false;
        }
        Json key = Json::parse(m_text.substr(m_pos, *keyEnd - m_pos), nullptr, false);
        m_pos = *keyEnd;
        skipSpace();
        if (atEnd()) {
            cutOff();
            return false;
        }
        if (m_text[m_pos] != ':') {
            const auto end = scanJsonExtent(m_text, m_pos, true).end;
            damage("an entry without a value was skipped");
            if (!end)
                return false;
            m_pos = *end;
            return true;
        }
        ++m_pos;
        skipSpace();
        const JsonExtent extent = scanJsonExtent(m_text, m_pos, true);
        const std::size_t deepest = extent.deepest;
        const auto end = extent.end;
        if (!end) {
            cutOff();
            return false;
        }
        std::string_view valueText = m_text.substr(m_pos, *end - m_pos);
        while (!valueText.empty() && isJsonSpace(valueText.back()))
            valueText.remove_suffix(1);
        m_pos = *end;
        if (key.is_discarded() || !key.is_string()) {
            damage("an entry whose name is not valid text was dropped");
            return true;
        }
        StoredEntry entry;
        entry.key = rawTextFromJson(key.get<std::string>()).value_or(key.get<std::string>());
        // The settings object itself is the first level.
        if (deepest + 1 > kOwnJsonDepthLimit) {
            entry.problem = "nested deeper than " + std::to_string(kOwnJsonDepthLimit) + " levels";
        }
        else {
            Json value = parseOrderedJson(valueText);
            if (value.is_discarded()) {
                entry.problem = "not a readable JSON value (" + std::to_string(valueText.size()) + " bytes)";
            }
            else {
                decodeRawTexts(value);
                entry.value = std::move(value);
            }
        }
        if (!entry.value)
            m_out.damaged = true;
        m_out.entries.push_back(std::move(entry));
        return true;
    }
};

std::atomic<std::uint64_t> saveCounter{0};

std::unique_ptr<AppSettings>& sharedSlot()
{
    static std::unique_ptr<AppSettings> slot;
    return slot;
}

} // namespace

AppSettings::AppSettings(fs::path file) : file_(std::move(file)) {}

AppSettings AppSettings::load(const fs::path& file)
{
    AppSettings settings(file);
    const OwnFile stored = readOwnFile(file, kSettingsFileCap);
    if (stored.status == OwnFile::Status::missing)
        return settings; // no file yet: all defaults
    if (stored.status == OwnFile::Status::refused) {
        settings.m_problems.push_back("the file is " + stored.problem + "; every setting has its default");
        settings.m_keepAsideOnSave = true;
        return settings;
    }
    return fromText(file, stored.bytes);
}

AppSettings AppSettings::fromText(const fs::path& file, std::string_view text)
{
    AppSettings settings(file);
    StoredObject object = LenientObjectReader(text).read();
    settings.m_problems = std::move(object.problems);
    settings.m_keepAsideOnSave = object.damaged;
    for (StoredEntry& entry : object.entries) {
        if (!entry.value) {
            settings.m_problems.push_back(entry.key + ": " + entry.problem + ", default used");
            continue;
        }
        Json& value = *entry.value;
        const KeySpec* spec = specFor(entry.key);
        if (spec == nullptr) {
            settings.put(std::move(entry.key), std::move(value));
            continue;
        }
        if (value.is_null())
            continue;
        if (auto good = spec->read(value)) {
            if (*good != value) {
                // Clamped or entries dropped: the next save writes something else than the file holds.
                settings.m_keepAsideOnSave = true;
                settings.m_problems.push_back(
                    entry.key + ": stored value out of range or partly unreadable, read as " +
                    good->dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 200));
            }
            settings.put(std::move(entry.key), std::move(*good));
        }
        else {
            settings.m_keepAsideOnSave = true;
            settings.m_problems.push_back(entry.key + ": unreadable value " +
                                          value.dump(-1, ' ', false, Json::error_handler_t::replace) +
                                          ", default used");
        }
    }
    return settings;
}

AppSettings& AppSettings::shared()
{
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_unique<AppSettings>(load(settingsFile()));
        for (const std::string& problem : slot->loadProblems())
            appendLog(slot->file().filename().string() + ": " + problem);
    }
    return *slot;
}

void AppSettings::resetShared(const fs::path& file)
{
    sharedSlot() = std::make_unique<AppSettings>(load(file));
}

std::optional<fs::path> AppSettings::keepDamagedFileAside()
{
    return keepFileAside(file_);
}

bool AppSettings::save()
{
    ++saveCounter;
    try {
        std::error_code ec;
        if (m_keepAsideOnSave && fs::symlink_status(file_, ec).type() != fs::file_type::not_found) {
            const auto aside = keepDamagedFileAside();
            if (!aside) {
                // Better the damaged file stays the settings file than it is lost.
                appendLog(file_.filename().string() + ": the damaged file could not be kept aside; not saved");
                return false;
            }
            appendLog(file_.filename().string() + ": the damaged file was kept as " + aside->filename().string());
        }
        // A text that is not valid UTF-8 (a folder name from an old file system) is kept as its bytes.
        Json stored = m_values;
        encodeRawTexts(stored);
        // Never a file the next start would refuse as too large: indented while it fits, else without the spaces,
        // and not at all when even that is too large (the file on disk stays the last one that can be read).
        std::string text = stored.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
        if (text.size() > kSettingsFileCap)
            text = stored.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
        if (text.size() > kSettingsFileCap) {
            appendLog(file_.filename().string() + ": the settings exceed " + std::to_string(kSettingsFileCap) +
                      " bytes; not saved");
            return false;
        }
        writeFileSafely(file_, text);
        m_keepAsideOnSave = false;
        return true;
    }
    catch (const std::exception&) {
        return false;
    }
}

const Json* AppSettings::find(std::string_view key) const
{
    const auto at = index_.find(std::string(key));
    if (at == index_.end())
        return nullptr;
    return &static_cast<const Json::object_t::Container&>(m_values.get_ref<const Json::object_t&>())[at->second].second;
}

void AppSettings::put(std::string key, Json value)
{
    auto& members = static_cast<Json::object_t::Container&>(m_values.get_ref<Json::object_t&>());
    const auto [at, fresh] = index_.try_emplace(key, members.size());
    if (fresh)
        members.emplace_back(std::move(key), std::move(value));
    else
        members[at->second].second = std::move(value);
}

Json AppSettings::get(std::string_view key) const
{
    if (const Json* stored = find(key))
        return *stored;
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
    if (jsonDeeperThan(value, kOwnJsonDepthLimit - 1))
        throw std::invalid_argument("Bad value for setting " + std::string(key) + ": nested too deep");
    if (const KeySpec* spec = specFor(key)) {
        auto good = spec->read(value);
        if (!good)
            throw std::invalid_argument("Bad value for setting " + std::string(key) + ": " + value.dump());
        value = std::move(*good);
    }
    put(std::string(key), std::move(value));
}

void AppSettings::remove(std::string_view key)
{
    const auto at = index_.find(std::string(key));
    if (at == index_.end())
        return;
    const std::size_t place = at->second;
    index_.erase(at);
    m_values.erase(std::string(key));
    for (auto& [name, position] : index_)
        if (position > place)
            --position;
}

bool AppSettings::contains(std::string_view key) const
{
    return find(key) != nullptr;
}

std::string AppSettings::targetModel() const
{
    return getText("targetModel").value_or("pa4x");
}

std::string AppSettings::language() const
{
    return getText("language").value_or("sq");
}

std::vector<std::pair<std::string, Json>> AppSettings::knownKeys()
{
    std::vector<std::pair<std::string, Json>> keys;
    for (const auto& spec : keySpecs())
        keys.emplace_back(spec.name, spec.fallback);
    return keys;
}

std::uint64_t settingsSaveCount()
{
    return saveCounter.load();
}

} // namespace brovane::shell

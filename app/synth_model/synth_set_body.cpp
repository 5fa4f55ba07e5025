/*
 * Builds the JSON document of a sound set from the stored settings and works out which library
 * files it depends on. Sound keys found in performances, designs, favourites and track presets go
 * through one collector, which looks each library name up on disk and sorts it into files to pack,
 * names another set must supply, and damaged files. The settings sections are then copied into the
 * document beside the first two lists, while the damaged names go back to the caller. Two small
 * helpers store the live layout and turn JSON into text.
 */
#include "app/synth_model/synth_set_body.h"

#include "app/shell/text_helpers.h"
#include "app/synth_engine/joystick_settings.h"
#include "app/synth_model/library_sound_font.h"
#include "app/synth_model/synth_patch.h"

#include <algorithm>
#include <set>

namespace brovane::synth_model {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Ignores ASCII case. The length test comes first because size() - 4 would wrap around for a
// shorter name and make substr throw.
bool endsWithSf2(const std::string& name)
{
    if (name.size() < 4) {
        return false;
    }
    return shell::lowerAscii(name.substr(name.size() - 4)) == ".sf2";
}

// A missing or wrongly shaped setting becomes an empty object, so callers can loop over its items
// and the document keeps an object in that place.
Json mapOrEmpty(const Json& value)
{
    return value.is_object() ? value : Json::object();
}

// Gathers library names in three sets, which also drop duplicates: a library used by ten parts is
// listed once. It keeps a reference to the sources, so they must outlive it.
class LibraryLists {
  public:
    explicit LibraryLists(const SynthSetSources& sources) : m_sources(sources) {}

    void registerKey(const Json& key)
    {
        if (!key.is_string()) {
            return;
        }
        const std::string text = key.get<std::string>();
        // The library name is the text before the first bar: "Strings.sf2|0|5" gives
        // "Strings.sf2". Without a bar, find returns npos and the whole text is the name.
        const std::string name = text.substr(0, text.find('|'));
        if (name == designedLibraryName || name == defaultLibraryName || name == "korg") {
            return;
        }
        // No file to pack means the name goes to needsSets. A damaged file enters neither of the
        // other two lists, so the document does not mention it there.
        const auto file = libraryFileToPack(m_sources, name);
        if (file && isDamaged(*file))
            damaged.insert(name);
        else
            (file ? libraries : needsSets).insert(name);
    }

    // A file the library list marks as damaged would carry the fault into every set it is packed with.
    static bool isDamaged(const fs::path& file) { return libraryLoadErrors().contains(file.string()); }

    std::set<std::string> libraries;
    std::set<std::string> needsSets;
    std::set<std::string> damaged;

  private:
    const SynthSetSources& m_sources;
};

Json sortedList(const std::set<std::string>& names)
{
    return Json(std::vector<std::string>(names.begin(), names.end()));
}

} // namespace

bool isPlainLibraryName(const std::string& name)
{
    // The name gets joined to a folder, so it must be a single file name without separators or a
    // drive colon. The explicit length 4 keeps the NUL character in the searched set; without it
    // the view would end before the NUL.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos && endsWithSf2(name);
}

bool hasSetLibrary(const SynthSetSources& sources, const std::string& name)
{
    return std::any_of(sources.setLibraries.begin(), sources.setLibraries.end(),
                       [&name](const LabelledIndex& library) { return library.first == name; });
}

// Files the user added come before the library folder, and the first added path with this file
// name wins. Such a path is returned without looking at the disk; only the library folder is
// checked for a regular file.
std::optional<fs::path> findLibraryFile(const SynthSetSources& sources, const std::string& name)
{
    if (!isPlainLibraryName(name)) {
        return std::nullopt;
    }
    const Json added = sources.settings.get("soundFonts");
    if (added.is_array()) {
        for (const auto& path : added) {
            if (path.is_string() && fs::path(path.get<std::string>()).filename() == name) {
                return fs::path(path.get<std::string>());
            }
        }
    }
    std::error_code error;
    const fs::path inLibrary = synthLibraryFolder() / name;
    if (fs::is_regular_file(inLibrary, error)) {
        return inLibrary;
    }
    return std::nullopt;
}

// Gives none for the built-in libraries and for those that belong to a set, even if a file of the
// same name exists. Otherwise a file in the designs folder wins over the places findLibraryFile
// searches.
std::optional<fs::path> libraryFileToPack(const SynthSetSources& sources, const std::string& name)
{
    if (name == defaultLibraryName || name == designedLibraryName || hasSetLibrary(sources, name)) {
        return std::nullopt;
    }
    for (const auto& [label, index] : openSetResourceIndexes()) {
        if (label == name) {
            return std::nullopt;
        }
    }
    if (!isPlainLibraryName(name)) {
        return std::nullopt;
    }
    std::error_code error;
    const fs::path designed = synthDesignsFolder() / name;
    if (fs::is_regular_file(designed, error)) {
        return designed;
    }
    return findLibraryFile(sources, name);
}

// The first half collects library names, the second writes the document. A full set also gets its
// kind, the bend settings and every packable library of the designs folder, whether or not a sound
// refers to it. leftOut may be null; otherwise its old content is replaced by the damaged names.
Json buildSetDocument(const SynthSetSources& sources, bool fullSet, std::vector<std::string>* leftOut)
{
    const shell::AppSettings& settings = sources.settings;
    LibraryLists lists(sources);
    const Json performances = mapOrEmpty(settings.get("synthPresets"));
    // Entries of an unexpected shape are skipped here only for the library search; they still go
    // into the document as stored.
    for (const auto& [name, performance] : performances.items()) {
        if (performance.is_object() && performance.contains("parts") && performance.at("parts").is_array()) {
            for (const auto& part : performance.at("parts")) {
                if (part.is_object() && part.contains("id")) {
                    lists.registerKey(part.at("id"));
                }
            }
        }
    }
    const Json designs = mapOrEmpty(settings.get("toneDesigns"));
    for (const auto& [name, design] : designs.items()) {
        try {
            for (const SynthOscillator& oscillator : SynthPatch::fromJson(design).activeOscillators()) {
                if (oscillator.type == "sample" && oscillator.sample) {
                    lists.registerKey(*oscillator.sample);
                }
            }
        }
        catch (const std::exception&) {
            // A design that does not read plays nothing, so it needs no library.
        }
    }
    const Json favourites = settings.get("synthFavorites");
    if (favourites.is_array()) {
        for (const auto& favourite : favourites) {
            // Favourites starting with "p:" name no library to register, yet they stay in the
            // document's favourites.
            if (favourite.is_string() && !favourite.get<std::string>().starts_with("p:")) {
                lists.registerKey(favourite);
            }
        }
    }
    const Json uppers = mapOrEmpty(settings.get("trackPresets"));
    for (const auto& [name, upper] : uppers.items()) {
        if (upper.is_object() && upper.contains("id")) {
            lists.registerKey(upper.at("id"));
        }
    }
    if (fullSet) {
        std::error_code error;
        const fs::path folder = synthDesignsFolder();
        if (fs::is_directory(folder, error)) {
            // The error_code forms do not throw: if the folder cannot be read further, the walk
            // ends and the names found so far stand.
            for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
                const std::string name = it->path().filename().string();
                if (!it->is_regular_file(error) || !endsWithSf2(name)) {
                    continue;
                }
                // Asked again although the file was just seen, because a name that also belongs to
                // a set must not be packed. Such a name is not added to needsSets here.
                if (const auto file = libraryFileToPack(sources, name)) {
                    (LibraryLists::isDamaged(*file) ? lists.damaged : lists.libraries).insert(name);
                }
            }
        }
    }

    // Declared before the try so that the default layout remains when reading throws.
    LiveLayout live;
    try {
        live = LiveLayout::fromJson(settings.get("synthLive"));
    }
    catch (const nlohmann::json::exception&) {
        // A stored layout of the wrong shape: the page starts from the default one.
    }
    // The ordered JSON type keeps keys as inserted, so the order of these assignments is the order
    // in the document.
    Json body = Json::object();
    body["app"] = "Brovane Synth";
    if (fullSet) {
        body["kind"] = "set";
    }
    body["osc"] = mapOrEmpty(settings.get("oscPresets"));
    body["fxp"] = mapOrEmpty(settings.get("fxPresets"));
    body["tracks"] = uppers;
    body["bus"] = mapOrEmpty(settings.get("busPresets"));
    body["glides"] = mapOrEmpty(settings.get("glidePresets"));
    if (fullSet) {
        body["bend"] = synth_engine::JoystickSettings::fromJson(mapOrEmpty(settings.get("synthBend"))).toJson();
    }
    body["performances"] = performances;
    body["live"] = live.toJson();
    body["patches"] = designs;
    body["harmony"] = mapOrEmpty(settings.get("harmonyPresets"));
    body["favorites"] = favourites.is_array() ? favourites : Json::array();
    body["libraries"] = sortedList(lists.libraries);
    if (leftOut != nullptr) {
        leftOut->assign(lists.damaged.begin(), lists.damaged.end());
    }
    body["needsSets"] = sortedList(lists.needsSets);
    return body;
}

// The layout is set in memory before the file is written, so after a false result the settings
// still hold the new one.
bool saveLiveLayout(shell::AppSettings& settings, const LiveLayout& layout)
{
    settings.set("synthLive", layout.toJson());
    return settings.save();
}

std::string jsonTextOf(const nlohmann::ordered_json& value)
{
    // dump throws a type_error on text that is not valid UTF-8. The second attempt puts
    // replacement characters there and, with indent -1, keeps the same compact form.
    try {
        return value.dump();
    }
    catch (const nlohmann::ordered_json::type_error&) {
        return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
}

} // namespace brovane::synth_model

/*
 * Stores the pad sets, user patterns and last session as members of one JSON file. Each load reads
 * the whole file again and takes its member, falling back to an empty or absent value when the
 * kind is wrong. Each save goes through changeFile, which reads the file, alters the members
 * concerned and writes it all back, so the others survive. Savers answer nothing on success and an
 * error text otherwise.
 */
#include "app/chord_pads/pads_store.h"

#include "app/shell/app_modes.h"
#include "app/shell/data_folder.h"
#include "app/shell/own_files.h"
#include "app/shell/safe_write.h"
#include "platform/temporary_folders.h"

#include <unistd.h>

namespace brovane::chord_pads {

namespace fs = std::filesystem;

namespace {

// The file is a few kilobytes; anything far larger is not ours.
constexpr std::uint64_t kChordPadsFileCap = std::uint64_t{1} << 20;

// A missing file and an unreadable one both give an empty object; the flag tells them apart, so
// that a writer knows whether there is something to keep.
struct FileRead {
    Json object = Json::object();
    bool standsButUnread = false; // something is there that did not read as an object
};

FileRead readFile(const fs::path& file)
{
    FileRead out;
    const auto own = shell::readOwnFile(file, kChordPadsFileCap);
    if (own.status == shell::OwnFile::Status::missing)
        return out;
    // Set before the checks, so every early return below reports a file that stands but was not
    // read; only a parsed object clears it. Size, encoding and nesting depth are checked before
    // the parser sees the text.
    out.standsButUnread = true;
    if (own.status != shell::OwnFile::Status::read || !shell::isValidUtf8(own.bytes) ||
        shell::jsonTextDepth(own.bytes) > shell::kOwnJsonDepthLimit)
        return out;
    Json parsed = shell::parseOrderedJson(own.bytes);
    if (!parsed.is_object())
        return out;
    out.object = std::move(parsed);
    out.standsButUnread = false;
    return out;
}

// The member `key` of the file's object when it is an object itself, else a fresh one: a value of another kind
// is never indexed into.
Json objectMember(const Json& file, const char* key)
{
    // The caller gets a copy and has to put it back into the file's object after changing it, as
    // the savers below do.
    if (file.contains(key) && file[key].is_object())
        return file[key];
    return Json::object();
}

// Over an unreadable file the change starts from an empty object, and writeChordPadsFile sees to
// the old content.
template <typename Change> std::optional<std::string> changeFile(Change&& change)
{
    Json file = readChordPadsFile();
    change(file);
    return writeChordPadsFile(file);
}

} // namespace

// In test mode the path leads to a temporary folder, with the process id in the name, so tests
// neither touch the user's file nor share one between processes.
fs::path chordPadsFile()
{
    if (!shell::testModeEnabled())
        return shell::dataFilePath("chord_pads.json");
    static const fs::path folder = [] {
        std::error_code ec;
        // Static, so the folder object lives on after the lambda returns, as long as its path is
        // in use.
        static platform::OwnTemporaryFolder own("brovane_chordpads_", fs::temp_directory_path(ec));
        return own.path();
    }();
    return folder / ("brovane_prove_chordpads_" + std::to_string(::getpid()) + ".json");
}

Json readChordPadsFile()
{
    return readFile(chordPadsFile()).object;
}

std::optional<std::string> writeChordPadsFile(const Json& object)
{
    const fs::path file = chordPadsFile();
    // Looks at the file once more before replacing it: content that did not read must first be
    // kept aside, and if that fails nothing is written.
    if (readFile(file).standsButUnread && !shell::keepFileAside(file))
        return file.string() + ": the file there does not read and could not be kept aside";
    try {
        shell::writeFileSafely(file, object.dump());
    }
    catch (const fs::filesystem_error& error) {
        return file.string() + ": " + error.code().message();
    }
    return std::nullopt;
}

// The bass is written only when the chord has one, so a missing "b" reads back as no bass.
Json chordToJson(const Chord& chord)
{
    Json out = Json::object();
    out["r"] = chord.root();
    out["q"] = padQualityName(chord.quality());
    out["t"] = chord.extensions();
    if (chord.bass())
        out["b"] = *chord.bass();
    return out;
}

// Only the root is required. An unknown quality becomes major, entries of "t" that are not strings
// are skipped and a bass that is not an integer is ignored, so a partly damaged chord still loads.
std::optional<Chord> chordFromJson(const Json& value)
{
    if (!value.is_object() || !value.contains("r") || !value["r"].is_number_integer())
        return std::nullopt;
    // The remainder is taken in 64 bits before narrowing, so a large number is not cut first; 14
    // becomes 2.
    const auto wrapped = [](const Json& number) { return static_cast<int>(number.get<std::int64_t>() % 12); };
    PadQuality quality = PadQuality::maj;
    if (value.contains("q") && value["q"].is_string())
        quality = padQualityNamed(value["q"].get<std::string>()).value_or(PadQuality::maj);
    std::vector<std::string> extensions;
    if (value.contains("t") && value["t"].is_array())
        for (const auto& entry : value["t"])
            if (entry.is_string())
                extensions.push_back(entry.get<std::string>());
    std::optional<int> bass;
    if (value.contains("b") && value["b"].is_number_integer())
        bass = wrapped(value["b"]);
    return Chord(wrapped(value["r"]), quality, extensions, bass);
}

// An empty pad is written as null, which keeps the chords after it at their positions.
Json padChordsToJson(const std::vector<std::optional<Chord>>& pads)
{
    Json out = Json::array();
    for (const auto& pad : pads)
        out.push_back(pad ? chordToJson(*pad) : Json(nullptr));
    return out;
}

// Each entry takes one place, and one that is no chord becomes an empty pad instead of shifting
// the rest.
std::vector<std::optional<Chord>> chordListFromJson(const Json& value)
{
    std::vector<std::optional<Chord>> out;
    if (value.is_array())
        for (const auto& entry : value)
            out.push_back(chordFromJson(entry));
    return out;
}

// A shorter list leaves the remaining pads empty; a longer one is cut.
PadChords sixteenPadChords(const std::vector<std::optional<Chord>>& chords)
{
    PadChords pads;
    for (std::size_t i = 0; i < pads.size() && i < chords.size(); ++i)
        pads[i] = chords[i];
    return pads;
}

PadChords defaultPadChords()
{
    static constexpr std::array<std::string_view, kPadCount> kSymbols{
        "Am", "Dm", "E7", "G", "C", "F", "Bdim", "Am7", "Dm7", "E7/b9", "Fmaj7", "G7", "C7", "A7", "Bb", "E"};
    PadChords pads;
    for (std::size_t i = 0; i < pads.size(); ++i)
        pads[i] = parseChordSymbol(kSymbols[i]);
    return pads;
}

// Patterns that do not read are left out of the list but stay in the file, since saving or
// deleting touches only the given id.
std::vector<ChordPattern> loadUserChordPatterns()
{
    std::vector<ChordPattern> out;
    const Json patterns = objectMember(readChordPadsFile(), "patterns");
    for (const auto& value : patterns)
        if (auto pattern = ChordPattern::fromJson(value))
            out.push_back(std::move(*pattern));
    return out;
}

// The id is the key, so saving a pattern again replaces its earlier form.
std::optional<std::string> saveUserPattern(const ChordPattern& pattern)
{
    return changeFile([&pattern](Json& file) {
        Json patterns = objectMember(file, "patterns");
        patterns[pattern.id] = pattern.toJson();
        file["patterns"] = std::move(patterns);
    });
}

// An id that is not there is no failure; the file is written back all the same.
std::optional<std::string> deleteUserPattern(const std::string& id)
{
    return changeFile([&id](Json& file) {
        Json patterns = objectMember(file, "patterns");
        patterns.erase(id);
        file["patterns"] = std::move(patterns);
    });
}

PadSets loadPadSets()
{
    PadSets out;
    const Json sets = objectMember(readChordPadsFile(), "sets");
    for (auto member = sets.begin(); member != sets.end(); ++member)
        out.emplace_back(member.key(), chordListFromJson(member.value()));
    return out;
}

std::optional<std::string> savePadSet(const std::string& name, const PadChords& pads)
{
    return changeFile([&name, &pads](Json& file) {
        Json sets = objectMember(file, "sets");
        sets[name] = padChordsToJson({pads.begin(), pads.end()});
        file["sets"] = std::move(sets);
    });
}

std::optional<std::string> deletePadSet(const std::string& name)
{
    return changeFile([&name](Json& file) {
        Json sets = objectMember(file, "sets");
        sets.erase(name);
        file["sets"] = std::move(sets);
    });
}

// No value means no stored session, for which restoreStored takes the default pads; a stored empty
// list counts as sixteen empty pads.
std::optional<std::vector<std::optional<Chord>>> readLastPads()
{
    const Json file = readChordPadsFile();
    if (!file.contains("last") || !file["last"].is_array())
        return std::nullopt;
    return chordListFromJson(file["last"]);
}

std::vector<int> readLastProgression()
{
    const Json file = readChordPadsFile();
    std::vector<int> out;
    // The bounds make the narrowing to int harmless; whether an index names a filled pad is
    // checked in restoreStored, once the pads are known.
    if (file.contains("lastProgression") && file["lastProgression"].is_array())
        for (const auto& entry : file["lastProgression"])
            if (entry.is_number_integer() && entry.get<std::int64_t>() >= 0 && entry.get<std::int64_t>() < 1000)
                out.push_back(static_cast<int>(entry.get<std::int64_t>()));
    return out;
}

std::optional<StrumFeel> readStoredFeel()
{
    const Json file = readChordPadsFile();
    if (!file.contains("feel") || !file["feel"].is_object())
        return std::nullopt;
    return StrumFeel::fromJson(file["feel"]);
}

// The three go in with one write, so the progression's indexes always stand beside the pads they
// refer to.
std::optional<std::string> saveLastSession(const PadChords& pads, const StrumFeel& feel,
                                           const std::vector<int>& progression)
{
    return changeFile([&](Json& file) {
        file["last"] = padChordsToJson({pads.begin(), pads.end()});
        file["lastProgression"] = progression;
        file["feel"] = feel.toJson();
    });
}

} // namespace brovane::chord_pads

#include "app/synth_model/synth_set_folder.h"

#include "app/shell/text_helpers.h"
#include "platform/file_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace brovane::synth_model {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::size_t maxFileNameCharacters = 80;

// The longest start of UTF-8 text that holds at most `count` UTF-16 code units (a character beyond the BMP takes
// two), never cutting a character in two.
std::string firstCharacters(const std::string& text, std::size_t count)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if ((lead & 0xC0) == 0x80)
            continue;
        units += lead >= 0xF0 ? 2 : 1;
        if (units > count)
            return text.substr(0, i);
    }
    return text;
}

bool isDeviceName(const std::string& name)
{
    const std::string lower = shell::lowerAscii(name);
    if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul")
        return true;
    return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '0' &&
           lower[3] <= '9';
}

std::vector<std::uint8_t> jsonFileBytes(const Json& value)
{
    const std::string text = value.dump(1, ' ', false, Json::error_handler_t::replace);
    return {text.begin(), text.end()};
}

Json mapOrEmpty(const Json& set, const char* key)
{
    const auto found = set.find(key);
    return found != set.end() && found->is_object() ? *found : Json::object();
}

// Local time with milliseconds, and the microseconds when there are any.
std::string savedStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::array<char, 64> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &local);
    std::string stamp = text.data();
    std::snprintf(text.data(), text.size(), ".%03d", static_cast<int>(micros / 1000));
    stamp += text.data();
    if (micros % 1000 != 0) {
        std::snprintf(text.data(), text.size(), "%03d", static_cast<int>(micros % 1000));
        stamp += text.data();
    }
    return stamp;
}

// One plain ".sf2" file name: nothing a join could carry outside the LIBRARY folder.
bool isPlainLibraryName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos &&
           shell::lowerAscii(name).ends_with(".sf2");
}

// Two files of `size` bytes each compared in pieces small enough that both stay in a core's cache between the read
// and the comparison; a library is hundreds of megabytes, so this pass is most of a re-save's time.
bool sameBytes(const fs::path& a, const fs::path& b, std::uintmax_t size)
{
    constexpr std::size_t piece = std::size_t{128} << 10;
    // Left unfilled: the reads write every byte that is compared. (No thread-local buffer: this code also runs
    // inside the app library, which is loaded at run time and has little room for thread-local storage.)
    const auto buffers = std::make_unique_for_overwrite<std::uint8_t[]>(2 * piece);
    const platform::Fd left(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
    const platform::Fd right(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
    if (left.get() < 0 || right.get() < 0)
        return false;
    ::posix_fadvise(left.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(right.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::uint8_t* x = buffers.get();
    std::uint8_t* y = buffers.get() + piece;
    // One byte more than the size: a file that grew since it was measured is not the same.
    for (std::uintmax_t remaining = size + 1; remaining > 0;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uintmax_t>(remaining, piece));
        std::size_t n = 0;
        std::size_t m = 0;
        try {
            n = platform::readUpTo(left.get(), x, want, a);
            m = platform::readUpTo(right.get(), y, want, b);
        }
        catch (const std::filesystem::filesystem_error&) {
            return false; // unreadable: not known to be the same
        }
        if (n != m || std::memcmp(x, y, n) != 0)
            return false;
        if (n < want)
            return remaining - n == 1;
        remaining -= n;
    }
    return false;
}

// The library in the folder being replaced is the one to pack: the same file, or the same bytes.
bool unchangedCopy(const fs::path& old, const fs::path& source)
{
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(old, error)))
        return false;
    if (fs::equivalent(old, source, error))
        return true;
    const auto oldSize = fs::file_size(old, error);
    if (error)
        return false;
    const auto sourceSize = fs::file_size(source, error);
    return !error && oldSize == sourceSize && sameBytes(old, source, oldSize);
}

// One file per item; the names unique within the folder whatever their letter case.
void writeItems(formats::FolderWriter& writer, const std::string& folder, const Json& items)
{
    writer.makeFolder(folder);
    std::set<std::string> taken;
    for (const auto& [name, data] : items.items()) {
        const std::string safe = safeFileName(name);
        std::string stem = safe;
        for (int n = 2; taken.contains(shell::lowerAscii(stem)); ++n)
            stem = safe + " (" + std::to_string(n) + ")";
        taken.insert(shell::lowerAscii(stem));
        writer.writeFile(folder + "/" + stem + ".json", jsonFileBytes(Json{{"name", name}, {"data", data}}));
    }
}

} // namespace

std::string safeFileName(std::string_view text)
{
    std::string name;
    for (const char c : text) {
        const bool forbidden =
            static_cast<unsigned char>(c) < 32 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
        name += forbidden ? '_' : c;
    }
    name = shell::trimmed(name);
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    if (name.empty())
        name = "_";
    if (isDeviceName(name))
        name = "_" + name;
    return firstCharacters(name, maxFileNameCharacters);
}

std::string vexSynthSetName(const fs::path& folder)
{
    fs::path clean = folder;
    if (!clean.has_filename())
        clean = clean.parent_path();
    std::string name = clean.filename().string();
    constexpr std::string_view suffix = ".VEXSYNTH";
    if (name.size() >= suffix.size() && shell::upperAscii(name.substr(name.size() - suffix.size())) == suffix)
        name.resize(name.size() - suffix.size());
    return name;
}

bool hasSetJsonObject(const fs::path& folder)
{
    std::ifstream in(folder / "SET.json", std::ios::binary);
    if (!in)
        return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Json value = Json::parse(text, nullptr, false);
    return !value.is_discarded() && value.is_object();
}

void writeSynthSetFolder(const fs::path& folder, const Json& set, const std::map<std::string, fs::path>& libraries,
                         const formats::SaveFaultHook& hook)
{
    for (const auto& [name, source] : libraries)
        if (!isPlainLibraryName(name))
            throw std::invalid_argument("not a library file name: " + name);
    const bool reuse = hasSetJsonObject(folder);
    const Json performances = mapOrEmpty(set, "performances");
    const Json patches = mapOrEmpty(set, "patches");
    formats::saveFolderSafely(
        folder, std::nullopt,
        [&](formats::FolderWriter& writer) {
            writeItems(writer, "PERFORMANCE", performances);
            writeItems(writer, "SOUND", patches);
            static constexpr std::array<std::pair<const char*, const char*>, 7> presets{{{"OSC", "osc"},
                                                                                         {"FX", "fxp"},
                                                                                         {"UPPER", "tracks"},
                                                                                         {"MASTER BUS", "bus"},
                                                                                         {"GLIDE", "glides"},
                                                                                         {"HARMONY", "harmony"},
                                                                                         {"BEND", "bend"}}};
            for (const auto& [stem, key] : presets)
                writer.writeFile(std::string("PRESET/") + stem + ".json", jsonFileBytes(mapOrEmpty(set, key)));
            const auto favourites = set.find("favorites");
            writer.writeFile(
                "LIVE/LIVE.json",
                jsonFileBytes(Json{
                    {"live", mapOrEmpty(set, "live")},
                    {"favorites", favourites != set.end() && favourites->is_array() ? *favourites : Json::array()}}));
            writer.makeFolder("LIBRARY");
            std::vector<std::string> written;
            for (const auto& [name, source] : libraries) {
                const fs::path old = folder / "LIBRARY" / name;
                // The old set keeps its file until the swap: the new one shares it rather than taking it away.
                if (reuse && unchangedCopy(old, source))
                    writer.linkFile("LIBRARY/" + name, old);
                else
                    writer.copyFile("LIBRARY/" + name, source);
                written.push_back(name);
            }
            std::sort(written.begin(), written.end());
            const auto needs = set.find("needsSets");
            const Json summary{{"app", "Brovane Synth"},
                               {"format", 1},
                               {"name", vexSynthSetName(folder)},
                               {"saved", savedStamp()},
                               {"performances", performances.size()},
                               {"sounds", patches.size()},
                               {"libraries", written},
                               {"needsSets", needs != set.end() && needs->is_array() ? *needs : Json::array()}};
            writer.writeFile("SET.json", jsonFileBytes(summary));
        },
        hook, formats::OldTarget::discard);
}

namespace {

std::string readFileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw fs::filesystem_error("cannot read", path, std::make_error_code(std::errc::io_error));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw fs::filesystem_error("cannot read", path, std::make_error_code(std::errc::io_error));
    return text;
}

Json readJsonFile(const fs::path& path)
{
    return Json::parse(readFileText(path));
}

Json jsonFileOr(const fs::path& path, Json fallback)
{
    return fs::exists(path) ? readJsonFile(path) : fallback;
}

// The regular files directly inside the folder whose name ends in `extension` (any case), sorted by path.
std::vector<fs::path> filesEndingIn(const fs::path& folder, std::string_view extension)
{
    std::vector<fs::path> files;
    if (!fs::is_directory(folder))
        return files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && shell::lowerAscii(name).ends_with(extension))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

Json readItemFolder(const fs::path& folder)
{
    Json items = Json::object();
    for (const fs::path& file : filesEndingIn(folder, ".json")) {
        const Json item = readJsonFile(file);
        if (!item.is_object() || !item.contains("data") || !item.at("data").is_object())
            continue;
        const auto name = item.find("name");
        const std::string key = name == item.end() || name->is_null() ? file.stem().string()
                                : name->is_string()                   ? name->get<std::string>()
                                                                      : name->dump();
        items[key] = item.at("data");
    }
    return items;
}

} // namespace

bool isSynthSetFolder(const fs::path& folder)
{
    std::error_code error;
    return fs::exists(folder / "SET.json", error);
}

SynthSetFolderContent readSynthSetFolder(const fs::path& folder)
{
    if (!isSynthSetFolder(folder))
        throw SynthSetFolderError("Kjo dosje nuk është set i Vex Synth (mungon SET.json).");
    const Json summary = readJsonFile(folder / "SET.json");
    if (!summary.is_object())
        throw SynthSetFolderError("SET.json nuk është një objekt JSON.");
    SynthSetFolderContent content;
    Json& set = content.set;
    set = Json{{"app", "Brovane Synth"}, {"kind", "set"}};
    set["performances"] = readItemFolder(folder / "PERFORMANCE");
    set["patches"] = readItemFolder(folder / "SOUND");
    static constexpr std::array<std::pair<const char*, const char*>, 7> presets{{{"osc", "OSC.json"},
                                                                                 {"fxp", "FX.json"},
                                                                                 {"tracks", "UPPER.json"},
                                                                                 {"bus", "MASTER BUS.json"},
                                                                                 {"glides", "GLIDE.json"},
                                                                                 {"harmony", "HARMONY.json"},
                                                                                 {"bend", "BEND.json"}}};
    for (const auto& [key, file] : presets)
        set[key] = jsonFileOr(folder / "PRESET" / file, Json::object());
    const Json live = jsonFileOr(folder / "LIVE" / "LIVE.json", Json::object());
    if (!live.is_object())
        throw SynthSetFolderError("LIVE.json nuk është një objekt JSON.");
    set["live"] = live.contains("live") ? live.at("live") : Json::object();
    set["favorites"] = live.contains("favorites") ? live.at("favorites") : Json::array();
    for (const fs::path& file : filesEndingIn(folder / "LIBRARY", ".sf2"))
        content.libraries[file.filename().string()] = file;
    Json names = Json::array();
    for (const auto& [name, path] : content.libraries)
        names.push_back(name);
    set["libraries"] = std::move(names);
    set["needsSets"] = summary.contains("needsSets") ? summary.at("needsSets") : Json::array();
    return content;
}

void readSynthSetFolderAsync(shell::TaskRunner& tasks, const fs::path& folder,
                             std::function<void(shell::TaskResult<SynthSetFolderContent>)> finished)
{
    shell::runTask<SynthSetFolderContent>(
        tasks, [folder](const shell::ProgressReport&) { return readSynthSetFolder(folder); }, {}, std::move(finished));
}

} // namespace brovane::synth_model

#include "app/synth_model/synth_set_folder.h"

#include "app/shell/own_files.h"
#include "app/shell/text_helpers.h"
#include "app/shell/user_error.h"
#include "platform/file_io.h"
#include "platform/text.h"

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

// Counted in UTF-16 code units, not bytes. The limit covers the cleaned name alone: writeItems
// adds " (2)" and ".json" after the cut.
constexpr std::size_t maxFileNameCharacters = 80;
// No file of a set's own comes near this: a set of some thousand performances is a few hundred kilobytes.
constexpr std::uint64_t jsonFileCap = std::uint64_t{8} << 20;

// The longest start of UTF-8 text that holds at most `count` UTF-16 code units (a character beyond the BMP takes
// two), never cutting a character in two.
std::string firstCharacters(const std::string& text, std::size_t count)
{
    // Counts units up to the first character that no longer fits and cuts just before it. With a
    // count of 3, "aé😀" goes 1, 2, 4, so the result is "aé", three bytes long.
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Continuation bytes add no units and are never a place to cut, so the cut always falls on
        // a lead byte.
        if ((lead & 0xC0) == 0x80)
            continue;
        // Lead bytes from 0xF0 up start four-byte sequences, the characters that take a surrogate
        // pair in UTF-16.
        units += lead >= 0xF0 ? 2 : 1;
        if (units > count)
            return text.substr(0, i);
    }
    return text;
}

bool isDeviceName(const std::string& name)
{
    // The whole name is compared, in lower case: "COM7" matches, while "COM10" has five characters
    // and does not.
    const std::string lower = shell::lowerAscii(name);
    if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul")
        return true;
    // The length test comes first, so reading lower[3] stays inside the text.
    return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '0' &&
           lower[3] <= '9';
}

std::vector<std::uint8_t> jsonFileBytes(const Json& value)
{
    // The replace handler writes U+FFFD for bytes that are no UTF-8; the default handler would
    // throw and stop the whole save over one badly encoded name.
    const std::string text = value.dump(1, ' ', false, Json::error_handler_t::replace);
    return {text.begin(), text.end()};
}

Json mapOrEmpty(const Json& set, const char* key)
{
    // A missing key and a value of the wrong type both give an empty object, so callers can
    // iterate and count the result without checking it. The result is a copy, independent of the
    // set.
    const auto found = set.find(key);
    return found != set.end() && found->is_object() ? *found : Json::object();
}

// Local time with milliseconds, and the microseconds when there are any.
std::string savedStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // The reentrant form fills a local struct instead of the static one that localtime shares
    // between threads.
    localtime_r(&seconds, &local);
    // Only the part below one second is kept. 123456 is written as ".123" and then "456"; 123000
    // gives just ".123".
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::array<char, 64> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &local);
    std::string stamp = text.data();
    // The buffer can be used again here because the date part has already been copied into the
    // stamp.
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
    // The explicit length of 4 keeps the NUL among the forbidden characters; built from the
    // literal alone, the view would end before it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos &&
           shell::lowerAscii(name).ends_with(".sf2");
}

// Two files of `size` bytes each compared in pieces small enough that both stay in a core's cache between the read
// and the comparison; a library is hundreds of megabytes, so this pass is most of a re-save's time.
bool sameBytes(const fs::path& a, const fs::path& b, std::uintmax_t size)
{
    // 128 KiB for each file; one allocation of twice that holds both pieces.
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
        // The smaller value is picked in the wide type before narrowing, so a size beyond the
        // range of size_t is not cut off.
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
        // The counts are compared first, so memcmp only looks at bytes that both reads delivered.
        if (n != m || std::memcmp(x, y, n) != 0)
            return false;
        // A short read is taken as the end of both files, and exactly the one extra byte must then
        // be missing. For 200000 bytes the count starts at 200001, the first piece leaves 68929,
        // the second read gives 68928, and the difference of 1 means equal. A file that shrank
        // leaves more than 1 and fails.
        if (n < want)
            return remaining - n == 1;
        remaining -= n;
    }
    // Reached only when the extra byte was read as well, so both files are longer than the
    // measured size.
    return false;
}

// The library in the folder being replaced is the one to pack: the same file, or the same bytes.
bool unchangedCopy(const fs::path& old, const fs::path& source)
{
    // symlink_status does not follow links, so a link lying in the old LIBRARY folder is never
    // reused as the library itself.
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(old, error)))
        return false;
    // Covers a set saved over the folder its libraries were read from: both paths lead to one file
    // and no byte has to be read. An error here is not final, the sizes and bytes below still
    // decide.
    if (fs::equivalent(old, source, error))
        return true;
    const auto oldSize = fs::file_size(old, error);
    if (error)
        return false;
    // Files of different size are settled here without reading their contents.
    const auto sourceSize = fs::file_size(source, error);
    return !error && oldSize == sourceSize && sameBytes(old, source, oldSize);
}

// One file per item; the names unique within the folder whatever their letter case.
void writeItems(formats::FolderWriter& writer, const std::string& folder, const Json& items)
{
    // Made even when there are no items, so an empty collection still has its folder.
    writer.makeFolder(folder);
    std::set<std::string> taken;
    for (const auto& [name, data] : items.items()) {
        const std::string safe = safeFileName(name);
        std::string stem = safe;
        // Names that differ only in ASCII case or in replaced characters would collide. "Lead/1"
        // becomes "Lead_1"; a following "lead_1" is found taken and becomes "lead_1 (2)". The
        // number is added to the cleaned name each time, so suffixes do not pile up.
        for (int n = 2; taken.contains(shell::lowerAscii(stem)); ++n)
            stem = safe + " (" + std::to_string(n) + ")";
        taken.insert(shell::lowerAscii(stem));
        // The original name travels inside the file, because the file name may have been changed
        // by cleaning, cutting or numbering. readItemFolder takes the key from here.
        writer.writeFile(folder + "/" + stem + ".json", jsonFileBytes(Json{{"name", name}, {"data", data}}));
    }
}

} // namespace

std::string safeFileName(std::string_view text)
{
    std::string name;
    for (const char c : text) {
        // Without the cast to unsigned, the bytes of non-ASCII characters would be negative where
        // char is signed, and would count as control characters.
        const bool forbidden =
            static_cast<unsigned char>(c) < 32 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
        name += forbidden ? '_' : c;
    }
    name = shell::trimmed(name);
    // Dots and blanks are removed in one loop because they can alternate: "Pad . ." has to lose
    // all four trailing characters to become "Pad".
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    if (name.empty())
        name = "_";
    // Tested after trimming, since trimming can produce a device name: "con." is first cut to
    // "con" and then becomes "_con".
    if (isDeviceName(name))
        name = "_" + name;
    return firstCharacters(name, maxFileNameCharacters);
}

std::string vexSynthSetName(const fs::path& folder)
{
    fs::path clean = folder;
    // A path with a trailing slash has an empty last part; its parent path is the same folder
    // without the slash.
    if (!clean.has_filename())
        clean = clean.parent_path();
    std::string name = clean.filename().string();
    constexpr std::string_view suffix = ".VEXSYNTH";
    // The size test keeps the subtraction from wrapping around on short names. "Gig.vexsynth"
    // gives "Gig", and a folder called just ".VEXSYNTH" gives an empty name.
    if (name.size() >= suffix.size() && shell::upperAscii(name.substr(name.size() - suffix.size())) == suffix)
        name.resize(name.size() - suffix.size());
    return name;
}

bool hasSetJsonObject(const fs::path& folder)
{
    try {
        // Stricter than isSynthSetFolder, which only asks whether the file exists: a summary that
        // is missing, over the size cap or not parseable counts as false here instead of raising
        // an error.
        return shell::parseBoundedJson(platform::readRegularFile(folder / "SET.json", jsonFileCap)).is_object();
    }
    catch (const std::exception&) {
        return false;
    }
}

void writeSynthSetFolder(const fs::path& folder, const Json& set, const std::map<std::string, fs::path>& libraries,
                         const formats::SaveFaultHook& hook)
{
    for (const auto& [name, source] : libraries)
        if (!isPlainLibraryName(name))
            // The names come from a stored set, which may have been edited by hand.
            throw shell::UserError("Emër i pavlefshëm skedari biblioteke: {n}", {{"n", name}});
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
                               {"format", 2},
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

// An SF2 is a RIFF file: its 32-bit length and the eight bytes before it.
constexpr std::uint64_t libraryFileCap = (std::uint64_t{1} << 32) + 8;

// A set folder comes from anyone (a stick, a download, a shared drive): everything it holds is read only inside it,
// from regular files of a size its kind allows, and a failure names the file it came from.
class FolderReader {
  public:
    explicit FolderReader(const fs::path& root) : root_(root)
    {
        std::error_code error;
        // The root is resolved too, because link targets are compared in resolved form: a set
        // opened through a link would otherwise seem to lie outside itself. If resolving fails,
        // the path as given has to serve.
        m_inside = fs::weakly_canonical(root, error);
        if (error)
            m_inside = root;
    }

    [[noreturn]] void refuse(const char* text, const fs::path& file, shell::TextParams more = {}) const
    {
        // "f" is filled in for every refusal, so callers pass only the extra values their text
        // needs, such as "m" or "e".
        shell::TextParams params{{"f", shown(file)}};
        params.insert(params.end(), more.begin(), more.end());
        throw SynthSetFolderError(text, std::move(params));
    }

    // The path to open for a name in the set: the name itself, or where a link leads when that is inside the set.
    fs::path confined(const fs::path& path) const
    {
        // The name is refused when escaping would change it, meaning it holds a character the user
        // could not see.
        if (platform::escapedName(path.filename().string()) != path.filename().string())
            refuse(setFileHiddenCharactersText, path);
        std::error_code error;
        const fs::file_status status = fs::symlink_status(path, error);
        // A path whose status cannot be read is also returned unchanged; the read that follows
        // then reports the error.
        if (error || status.type() != fs::file_type::symlink)
            return path;
        const fs::path target = fs::weakly_canonical(path, error);
        // Compared part by part, not as text: for the root "/sets/A" the target "/sets/AB/x"
        // shares the characters but differs in its second name, so it is outside.
        const auto [rootEnd, unused] = std::mismatch(m_inside.begin(), m_inside.end(), target.begin(), target.end());
        if (error || rootEnd != m_inside.end())
            refuse(setFileLinkOutsideText, path);
        // Handing back the resolved target means that the caller opens the path that was just
        // compared.
        return target;
    }

    std::optional<Json> jsonIfPresent(const fs::path& path) const
    {
        std::error_code error;
        // Only true absence gives no value. A link whose target is gone still counts as present
        // and goes on to json(), as does a damaged file, so neither is mistaken for a preset that
        // was left out.
        if (fs::symlink_status(path, error).type() == fs::file_type::not_found)
            return std::nullopt;
        return json(path);
    }

    Json json(const fs::path& path) const
    {
        std::string text;
        try {
            // A refusal thrown by confined() is no filesystem_error, so it passes through the
            // handler below with its own text.
            text = platform::readRegularFile(confined(path), jsonFileCap);
        }
        catch (const fs::filesystem_error& e) {
            refuseFileError(e, path, jsonFileCap);
        }
        try {
            return shell::parseBoundedJson(text);
        }
        catch (const shell::JsonTooDeepError&) {
            // Kept ahead of the general JSON handler so that too much nesting gets its own message
            // with the limit in it.
            refuse(setFileTooDeepText, path, {{"n", std::to_string(shell::kOwnJsonDepthLimit)}});
        }
        catch (const nlohmann::json::exception& e) {
            refuse(setFileNotJsonText, path, {{"e", e.what()}});
        }
    }

    // The files directly inside `folder` whose name ends in `extension` (any case), by name, each with the path to
    // read it from; a folder that is missing has none.
    std::vector<std::pair<std::string, fs::path>> filesEndingIn(const fs::path& folder, std::string_view extension,
                                                                std::uint64_t cap) const
    {
        std::vector<std::pair<std::string, fs::path>> files;
        std::error_code error;
        if (fs::symlink_status(folder, error).type() == fs::file_type::not_found)
            return files;
        const fs::path real = confined(folder);
        // Something that is present under the folder's name but is no directory is refused, while
        // a missing folder is simply empty.
        if (!fs::is_directory(fs::symlink_status(real, error)))
            refuse(setFileNotRegularText, folder);
        try {
            for (const auto& entry : fs::directory_iterator(real)) {
                const std::string name = entry.path().filename().string();
                // Only the name is lowered, so `extension` must be passed in lower case.
                if (!shell::lowerAscii(name).ends_with(extension))
                    continue;
                // Two paths for one file: this one, as it lies in the set, for messages, and the
                // confined one for opening.
                const fs::path shownPath = folder / name;
                const fs::path path = confined(shownPath);
                // Directories are skipped even when their name ends in the extension; anything
                // else that is no regular file, such as a FIFO, stops the read.
                const fs::file_status status = fs::symlink_status(path, error);
                if (fs::is_directory(status))
                    continue;
                if (!fs::is_regular_file(status))
                    refuse(setFileNotRegularText, shownPath);
                // When the size cannot be read, file_size returns the largest possible value, so
                // the file is refused here too. The cap is shown in whole MiB: 8 for JSON, 4096
                // for a library.
                if (fs::file_size(path, error) > cap)
                    refuse(setFileTooLargeText, shownPath, {{"m", std::to_string(cap >> 20)}});
                files.emplace_back(name, path);
            }
        }
        catch (const fs::filesystem_error& e) {
            // Covers errors from opening or advancing the directory iterator; the folder stands in
            // when the error carries no path.
            refuseFileError(e, e.path1().empty() ? folder : e.path1(), cap);
        }
        // Directory order is unspecified. Sorting gives the same item order on each read and a
        // fixed winner when two files carry the same item name.
        std::sort(files.begin(), files.end());
        return files;
    }

  private:
    [[noreturn]] void refuseFileError(const fs::filesystem_error& e, const fs::path& path, std::uint64_t cap) const
    {
        // The error code picks the message, and `cap` must be the limit the failed read was given,
        // since it is the number shown.
        if (e.code() == std::errc::file_too_large)
            refuse(setFileTooLargeText, path, {{"m", std::to_string(cap >> 20)}});
        if (e.code() == std::errc::not_supported)
            refuse(setFileNotRegularText, path);
        refuse(setFileUnreadableText, path, {{"e", e.code().message()}});
    }

    // The name as the user sees it: inside the set, every hidden character written out.
    std::string shown(const fs::path& file) const
    {
        // The relative path is empty when none can be formed from the root; the full path is shown
        // then.
        const fs::path relative = file.lexically_relative(root_);
        return platform::escapedName(relative.empty() ? file.string() : relative.generic_string());
    }

    // The folder as the caller gave it, used for messages; the resolved one below is what link
    // targets are checked against.
    fs::path root_;
    fs::path m_inside;
};

Json readItemFolder(const FolderReader& reader, const fs::path& folder)
{
    Json items = Json::object();
    for (const auto& [fileName, file] : reader.filesEndingIn(folder, ".json", jsonFileCap)) {
        // Read by its path in the set, so that an error names it that way; json() settles the link
        // again itself.
        const Json item = reader.json(folder / fileName);
        if (!item.is_object() || !item.contains("data") || !item.at("data").is_object())
            continue;
        const auto name = item.find("name");
        // The key is the stored name. Without one, or with null, the file's stem is used, and
        // another type gives its JSON text, so the number 12 becomes "12".
        const std::string key = name == item.end() || name->is_null() ? fs::path(fileName).stem().string()
                                : name->is_string()                   ? name->get<std::string>()
                                                                      : name->dump();
        // Of two files with the same item name the later one by file name wins, in the position of
        // the first.
        items[key] = item.at("data");
    }
    return items;
}

} // namespace

// The base class is initialised first, so the message is filled in before the parameters are moved
// into their member.
SynthSetFolderError::SynthSetFolderError(const std::string& source, shell::TextParams params)
    : std::runtime_error(shell::fillPlaceholders(source, params)), m_source(source), m_params(std::move(params))
{
}

bool isSynthSetFolder(const fs::path& folder)
{
    // With the error code a folder that cannot be reached gives false instead of an exception.
    std::error_code error;
    return fs::exists(folder / "SET.json", error);
}

SynthSetFolderContent readSynthSetFolder(const fs::path& folder)
{
    if (!isSynthSetFolder(folder))
        throw SynthSetFolderError("Kjo dosje nuk është set i Vex Synth (mungon SET.json).");
    const FolderReader reader(folder);
    const Json summary = reader.json(folder / "SET.json");
    if (!summary.is_object())
        throw SynthSetFolderError("SET.json nuk është një objekt JSON.");
    SynthSetFolderContent content;
    Json& set = content.set;
    set = Json{{"app", "Brovane Synth"}, {"kind", "set"}};
    set["performances"] = readItemFolder(reader, folder / "PERFORMANCE");
    set["patches"] = readItemFolder(reader, folder / "SOUND");
    // The mirror of the writer's table. A missing file becomes an empty object; one that is
    // present is taken over with whatever JSON type it holds, so users of the map must check the
    // type.
    static constexpr std::array<std::pair<const char*, const char*>, 7> presets{{{"osc", "OSC.json"},
                                                                                 {"fxp", "FX.json"},
                                                                                 {"tracks", "UPPER.json"},
                                                                                 {"bus", "MASTER BUS.json"},
                                                                                 {"glides", "GLIDE.json"},
                                                                                 {"harmony", "HARMONY.json"},
                                                                                 {"bend", "BEND.json"}}};
    for (const auto& [key, file] : presets)
        set[key] = reader.jsonIfPresent(folder / "PRESET" / file).value_or(Json::object());
    const Json live = reader.jsonIfPresent(folder / "LIVE" / "LIVE.json").value_or(Json::object());
    if (!live.is_object())
        throw SynthSetFolderError("LIVE.json nuk është një objekt JSON.");
    // Only the outer object was checked; the values of "live" and "favorites" are passed on in the
    // type the file gives them.
    set["live"] = live.contains("live") ? live.at("live") : Json::object();
    set["favorites"] = live.contains("favorites") ? live.at("favorites") : Json::array();
    // Libraries are only listed with their paths, not opened, so the folder must stay in place
    // until the caller has used them.
    for (auto& [name, file] : reader.filesEndingIn(folder / "LIBRARY", ".sf2", libraryFileCap))
        content.libraries[name] = std::move(file);
    // Built from the files found, not from the summary's list, so a library added or removed by
    // hand is reflected. The map yields the names in order.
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
    // The folder is captured by value because the task can run after the caller's path is gone.
    shell::runTask<SynthSetFolderContent>(
        tasks, [folder](const shell::ProgressReport&) { return readSynthSetFolder(folder); }, {}, std::move(finished));
}

} // namespace brovane::synth_model

#include "app/synth_model/archive_import.h"

#include "app/shell/failure_text.h"
#include "app/shell/own_files.h"
#include "app/shell/translate.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/synth_set_body.h"
#include "platform/file_io.h"
#include "platform/file_mapping.h"
#include "platform/safe_file.h"
#include "platform/temporary_folders.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brovane::synth_model {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::size_t chunkBytes = std::size_t{1} << 20;
// An SF2 is a RIFF file: its 32-bit length and the eight bytes before it.
constexpr std::uint64_t libraryCap = (std::uint64_t{1} << 32) + 8;

// Reads a library's bytes in chunks, from its span or its source file.
class LibraryReader {
  public:
    explicit LibraryReader(const IncomingLibrary& library) : library_(library)
    {
        // A set folder's file: a regular one, never a FIFO or device put in its place.
        if (library.source)
            file_.emplace(platform::openRegularFile(*library.source, libraryCap).release());
    }
    // The next bytes, empty at the end.
    std::span<const std::uint8_t> next()
    {
        if (!library_.source) {
            const std::size_t n = std::min(chunkBytes, library_.bytes.size() - m_at);
            const auto part = library_.bytes.subspan(m_at, n);
            m_at += n;
            return part;
        }
        m_buffer.resize(chunkBytes);
        return {m_buffer.data(), platform::readUpTo(file_->get(), m_buffer.data(), m_buffer.size(), *library_.source)};
    }

  private:
    const IncomingLibrary& library_;
    std::optional<platform::Fd> file_;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_at = 0;
};

std::uintmax_t sizeOf(const IncomingLibrary& library)
{
    return library.source ? fs::file_size(*library.source) : library.bytes.size();
}

// Equal length is not equal content: a library edited in place keeps its length.
bool sameBytes(const fs::path& file, const IncomingLibrary& library)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    LibraryReader reader(library);
    std::vector<char> stored(chunkBytes);
    for (auto part = reader.next(); !part.empty(); part = reader.next()) {
        in.read(stored.data(), static_cast<std::streamsize>(part.size()));
        if (static_cast<std::size_t>(in.gcount()) != part.size() ||
            !std::equal(part.begin(), part.end(), reinterpret_cast<const std::uint8_t*>(stored.data()))) {
            return false;
        }
    }
    return in.peek() == std::char_traits<char>::eof();
}

const Json& sectionOf(const Json& set, const char* key)
{
    static const Json none;
    const auto it = set.find(key);
    return it == set.end() ? none : *it;
}

std::string renamed(const std::map<std::string, std::string>& renames, const std::string& id)
{
    const auto it = renames.find(id);
    return it == renames.end() ? id : it->second;
}

Json objectOf(const shell::AppSettings& settings, const char* key)
{
    Json value = settings.get(key);
    return value.is_object() ? value : Json::object();
}

bool readsAsLayout(const Json& json)
{
    try {
        LiveLayout::fromJson(json);
        return true;
    }
    catch (const nlohmann::json::exception&) {
        return false;
    }
}

} // namespace

std::vector<IncomingLibrary> incomingLibraries(const PerformanceArchive& archive)
{
    std::vector<IncomingLibrary> out;
    for (const auto& [name, bytes] : archive.entries) {
        out.push_back({name, bytes, std::nullopt});
    }
    return out;
}

std::vector<IncomingLibrary> incomingLibraries(const SynthSetRecord& record)
{
    std::vector<IncomingLibrary> out;
    for (const auto& [name, path] : record.libraries) {
        out.push_back({name, {}, path});
    }
    return out;
}

bool isMergeableSet(const Json& set, const shell::AppSettings& settings)
{
    return isMergeableSetShape(set) && readsAsLayout(settings.get("synthLive"));
}

bool isMergeableSetShape(const Json& set)
{
    if (!set.is_object()) {
        return false;
    }
    for (const char* key : {"performances", "patches", "harmony", "osc", "fxp", "tracks", "bus", "glides"}) {
        const Json& section = sectionOf(set, key);
        if (!section.is_null() && !section.is_object()) {
            return false;
        }
    }
    for (const char* key : {"favorites", "needsSets"}) {
        const Json& section = sectionOf(set, key);
        if (!section.is_null() && !section.is_array()) {
            return false;
        }
    }
    const Json& live = sectionOf(set, "live");
    return live.is_null() || (live.is_object() && readsAsLayout(live));
}

namespace {

std::string shownLibrary(const std::string& name)
{
    return platform::escapedName(name);
}

// The system's reason in the user's words, never its English text.
std::string reasonOf(const std::error_code& error)
{
    return shell::failureText(std::system_error(error));
}

[[noreturn]] void refuseLibrary(const char* text, const std::string& name, const std::error_code& error = {})
{
    throw SynthSetFolderError(text, {{"f", shownLibrary(name)}, {"e", error ? reasonOf(error) : std::string()}});
}

constexpr std::string_view noteHead = "brovane-load 1";
// Inside the staging folder: the user's files that two renames set aside, and the new ones a roll-back took out.
constexpr const char* previousFolder = "previous";
constexpr const char* returnedFolder = "returned";

struct NoteEntry {
    std::string name;
    std::uint64_t incoming = 0; // the inode of the new library
    std::uint64_t previous = 0; // the inode of the user's file it replaces; 0 when there was none
};
struct LoadNote {
    std::string load; // the staging folder's name
    std::vector<NoteEntry> entries;
};

fs::path noteOf(const fs::path& staging)
{
    return staging / std::string(platform::kLoadNoteName);
}

// The inode of a regular file (never through a link); 0 when nothing, or something else, is there.
std::uint64_t fileAt(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<std::uint64_t>(info.st_ino);
}

bool anythingAt(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Written whole under another name, flushed, then given its own: a note is either all there or not there.
void step(const LoadStepHook& hook, const fs::path& entry)
{
    if (hook)
        hook(entry);
}

void writeNote(const fs::path& staging, const LoadNote& note, const LoadStepHook& hook)
{
    std::string text(noteHead);
    text += '\0';
    text += note.load;
    text += '\0';
    for (const NoteEntry& entry : note.entries) {
        for (const std::string& field : {entry.name, std::to_string(entry.incoming), std::to_string(entry.previous)}) {
            text += field;
            text += '\0';
        }
    }
    const fs::path part = staging / (std::string(platform::kLoadNoteName) + ".part");
    {
        platform::Fd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() < 0)
            platform::throwErrno("cannot create file", part);
        platform::writeAll(fd.get(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), part);
        if (::fsync(fd.get()) != 0)
            platform::throwErrno("cannot flush", part);
    }
    step(hook, part);
    platform::renameNoReplace(part, noteOf(staging));
    platform::syncFolder(staging);
}

std::optional<LoadNote> readNote(const fs::path& staging)
{
    std::string text;
    try {
        text = platform::readRegularFile(noteOf(staging), std::uint64_t{1} << 20);
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<std::string> fields;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\0', at);
        if (end == std::string::npos)
            return std::nullopt;
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() < 2 || fields[0] != noteHead || (fields.size() - 2) % 3 != 0)
        return std::nullopt;
    LoadNote note{fields[1], {}};
    for (std::size_t i = 2; i < fields.size(); i += 3) {
        NoteEntry entry{fields[i], 0, 0};
        if (!isPlainLibraryName(entry.name))
            return std::nullopt;
        try {
            entry.incoming = std::stoull(fields[i + 1]);
            entry.previous = std::stoull(fields[i + 2]);
        }
        catch (const std::exception&) {
            return std::nullopt;
        }
        note.entries.push_back(std::move(entry));
    }
    return note;
}

void moveFile(const LoadStepHook& hook, const fs::path& from, const fs::path& to)
{
    step(hook, from);
    platform::renameNoReplace(from, to);
}

// Puts every library the note names where the Load's outcome wants it: with `keepNew` the new file under the name,
// else the user's file back under it (or nothing, where there was none), the new one into the staging folder. Found
// by what each file is (its inode), not by where a step left it, so it serves after a kill at any step and again
// after a kill of itself. True when everything is in place; a name that holds a file the note does not know is left
// alone and makes it false.
bool settle(const fs::path& folder, const fs::path& staging, const LoadNote& note, bool keepNew,
            const LoadStepHook& hook)
{
    bool settled = true;
    for (const NoteEntry& entry : note.entries) {
        try {
            const fs::path target = folder / entry.name;
            const fs::path places[] = {staging / entry.name, staging / previousFolder / entry.name,
                                       staging / returnedFolder / entry.name};
            const auto find = [&places](std::uint64_t inode) -> std::optional<fs::path> {
                for (const fs::path& place : places)
                    if (inode != 0 && fileAt(place) == inode)
                        return place;
                return std::nullopt;
            };
            const std::uint64_t wanted = keepNew ? entry.incoming : entry.previous;
            const std::uint64_t other = keepNew ? entry.previous : entry.incoming;
            const std::uint64_t there = fileAt(target);
            if (there != 0 && there == wanted)
                continue;
            if (there != 0 && there == other) {
                const fs::path aside = staging / (keepNew ? previousFolder : returnedFolder) / entry.name;
                fs::create_directories(aside.parent_path());
                moveFile(hook, target, aside);
            }
            if (anythingAt(target)) {
                settled = false; // a file of someone else's: nothing of the Load's goes over it
                continue;
            }
            if (wanted == 0)
                continue; // there was no file of that name, and there is none again
            if (const auto from = find(wanted))
                moveFile(hook, *from, target);
            else
                settled = false;
        }
        catch (const std::exception&) {
            settled = false;
        }
    }
    try {
        platform::syncFolder(folder);
    }
    catch (const std::exception&) {
    }
    return settled;
}

// The note, then everything else: once the note is gone the folder holds only what the Load's outcome discards.
bool removeNoteAndFolder(const fs::path& staging, const LoadStepHook& hook)
{
    step(hook, noteOf(staging));
    if (::unlink(noteOf(staging).c_str()) != 0 && errno != ENOENT)
        return false;
    try {
        platform::syncFolder(staging);
    }
    catch (const std::exception&) {
    }
    step(hook, staging);
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return true;
}

} // namespace

StagedSetLibraries::StagedSetLibraries(const fs::path& folder, const std::vector<IncomingLibrary>& libraries,
                                       bool replace, const StagingCheckpoint& checkpoint)
    : m_folder(folder)
{
    const auto stopIfAsked = [&checkpoint] {
        if (checkpoint)
            checkpoint();
    };
    std::size_t count = 0;
    for (const IncomingLibrary& library : libraries)
        if (isPlainLibraryName(library.name) && ++count > kMaxSetLibraries)
            throw SynthSetFolderError(tooManyLibrariesText,
                                      {{"m", std::to_string(kMaxSetLibraries)}, {"f", shownLibrary(library.name)}});
    std::vector<const IncomingLibrary*> wanted;
    for (const IncomingLibrary& library : libraries) {
        // Only a plain file name is ever joined to the folder, so an entry cannot write anywhere else.
        if (!isPlainLibraryName(library.name))
            continue;
        stopIfAsked();
        // A name that hides characters could pass for another in every list that shows it.
        if (platform::escapedName(library.name) != library.name)
            refuseLibrary(libraryHiddenCharactersText, library.name);
        const fs::path target = folder / library.name;
        try {
            std::error_code error;
            const fs::file_status status = fs::symlink_status(target, error);
            if (status.type() != fs::file_type::not_found) {
                if (fs::is_regular_file(status) && fs::file_size(target) == sizeOf(library) &&
                    sameBytes(target, library))
                    continue;
                if (!replace) {
                    ++m_result.conflicts;
                    continue;
                }
                if (!fs::is_regular_file(status))
                    refuseLibrary(libraryNotPlacedText, library.name, std::make_error_code(std::errc::is_a_directory));
            }
        }
        catch (const fs::filesystem_error& e) {
            refuseLibrary(libraryNotStagedText, library.name, e.code());
        }
        // An archive's entry is in memory: what the reader refuses is never written.
        if (!library.source) {
            try {
                checkSoundFont(library.name, library.bytes);
            }
            catch (const SoundFontError& e) {
                throw SynthSetFolderError(libraryNotSoundFontText,
                                          {{"f", shownLibrary(library.name)}, {"e", e.userText()}});
            }
        }
        wanted.push_back(&library);
    }
    if (wanted.empty())
        return;
    try {
        m_staging = platform::makeOwnTemporaryFolder(platform::kSynthSetLoadFolderPrefix, folder);
        // Held for as long as this Load lasts: a start of another instance meanwhile leaves the folder alone.
        m_lock.emplace(m_staging);
    }
    catch (const fs::filesystem_error& e) {
        removeStaging();
        refuseLibrary(libraryNotStagedText, wanted.front()->name, e.code());
    }
    try {
        for (const IncomingLibrary* library : wanted) {
            stopIfAsked();
            const fs::path staged = m_staging / library->name;
            try {
                platform::SafeFileWriter writer(staged);
                LibraryReader reader(*library);
                for (auto part = reader.next(); !part.empty(); part = reader.next()) {
                    stopIfAsked();
                    writer.write(part);
                }
                writer.commit();
            }
            catch (const fs::filesystem_error& e) {
                refuseLibrary(libraryNotStagedText, library->name, e.code());
            }
            // A set folder's file is checked in its copy, which no one else can change under the reader.
            if (library->source) {
                try {
                    const auto mapped = platform::mapFileForReading(staged);
                    checkSoundFont(library->name, mapped->bytes());
                }
                catch (const SoundFontError& e) {
                    throw SynthSetFolderError(libraryNotSoundFontText,
                                              {{"f", shownLibrary(library->name)}, {"e", e.userText()}});
                }
                catch (const platform::FileMappingError& e) {
                    throw SynthSetFolderError(libraryNotStagedText, {{"f", shownLibrary(library->name)},
                                                                     {"e", shell::translate(e.source())}});
                }
            }
            m_staged.push_back(library->name);
        }
    }
    catch (...) {
        removeStaging();
        throw;
    }
}

StagedSetLibraries::~StagedSetLibraries()
{
    if (m_placed && !m_finished)
        rollBack();
    if (m_unsettled) {
        // Left whole with its note: the next start settles it, and the sweep never removes it.
        m_lock.reset();
        return;
    }
    removeStaging();
}

void StagedSetLibraries::removeStaging() noexcept
{
    if (m_staging.empty())
        return;
    if (m_placed)
        removeNoteAndFolder(m_staging, m_hook);
    std::error_code ignored;
    fs::remove_all(m_staging, ignored);
    m_lock.reset();
}

std::string StagedSetLibraries::loadName() const
{
    return m_staged.empty() ? std::string() : m_staging.filename().string();
}

void StagedSetLibraries::commit()
{
    if (m_committed)
        return;
    m_committed = true;
    if (m_staged.empty())
        return;
    LoadNote note{m_staging.filename().string(), {}};
    for (const std::string& name : m_staged)
        note.entries.push_back({name, fileAt(m_staging / name), fileAt(m_folder / name)});
    try {
        fs::create_directory(m_staging / previousFolder);
        writeNote(m_staging, note, m_hook);
    }
    catch (const fs::filesystem_error& e) {
        refuseLibrary(libraryNotPlacedText, m_staged.front(), e.code());
    }
    m_placed = true;
    for (const NoteEntry& entry : note.entries) {
        const fs::path from = m_staging / entry.name;
        const fs::path to = m_folder / entry.name;
        try {
            bool exchanged = false;
            if (entry.previous != 0) {
                // The user's file and the new one change places, so the previous one waits here for a roll-back.
                step(m_hook, to);
                exchanged = platform::exchangeFolders(from, to);
                if (!exchanged) {
                    // Refused (a network share, a file system in user space): the user's file steps aside first;
                    // the note already names both, so a kill between the two renames is put right at start.
                    moveFile(m_hook, to, m_staging / previousFolder / entry.name);
                }
            }
            if (!exchanged)
                moveFile(m_hook, from, to);
        }
        catch (const fs::filesystem_error& e) {
            rollBack();
            refuseLibrary(libraryNotPlacedText, entry.name, e.code());
        }
        m_result.written++;
        m_result.lastWritten = to;
    }
    try {
        platform::syncFolder(m_folder);
    }
    catch (const fs::filesystem_error&) {
        // The names are in place; a folder that cannot be flushed is written back by the system later.
    }
}

void StagedSetLibraries::rollBack() noexcept
{
    if (!m_placed || m_finished)
        return;
    if (const auto note = readNote(m_staging); note && settle(m_folder, m_staging, *note, false, m_hook))
        m_unsettled = false;
    else
        m_unsettled = true;
    if (!m_unsettled) {
        // Everything is back: the note goes now, and the staging folder holds only the new files.
        removeNoteAndFolder(m_staging, m_hook);
        m_placed = false;
        m_lock.reset();
    }
    m_result.written = 0;
    m_result.lastWritten.reset();
}

void StagedSetLibraries::finish() noexcept
{
    if (!m_placed || m_finished)
        return;
    m_finished = true;
    removeStaging();
    m_placed = false;
}

bool saveSettingsOfLoad(shell::AppSettings& settings, StagedSetLibraries& staged)
{
    const std::string load = staged.loadName();
    if (!load.empty() && staged.committed())
        settings.set(settledLoadKey, load);
    if (staged.stepHook())
        staged.stepHook()(settings.file());
    if (!settings.save())
        return false;
    staged.finish();
    return true;
}

std::vector<RecoveredLoad> recoverInterruptedLoads(const fs::path& folder, const shell::AppSettings& settings)
{
    std::vector<RecoveredLoad> recovered;
    const std::optional<std::string> settledLoad = settings.getText(settledLoadKey);
    std::vector<fs::path> stagings;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(platform::kSynthSetLoadFolderPrefix))
            stagings.push_back(it->path());
    }
    for (const fs::path& staging : stagings) {
        try {
            struct stat info {};
            if (::lstat(staging.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
                !anythingAt(noteOf(staging)) || platform::temporaryFolderIsHeld(staging))
                continue;
            const auto note = readNote(staging);
            if (!note || note->load != staging.filename().string())
                continue; // not a note this program wrote whole: nothing of it is touched
            const bool keepNew = settledLoad == note->load;
            if (!settle(folder, staging, *note, keepNew, {}))
                continue;
            if (removeNoteAndFolder(staging, {}))
                recovered.push_back({staging, keepNew});
        }
        catch (const std::exception&) {
        }
    }
    return recovered;
}

bool settingsFitTheirFile(const shell::AppSettings& settings)
{
    // The smallest form the settings' own writer falls back to.
    Json stored = settings.values();
    shell::encodeRawTexts(stored);
    return stored.dump(-1, ' ', false, Json::error_handler_t::replace).size() + 1 <= shell::kSettingsFileCap;
}

SetMerge mergeSynthSet(shell::AppSettings& settings, const Json& set)
{
    SetMerge out;
    // Performances under a free name, or under their own where the stored one is the same.
    if (const Json& incoming = sectionOf(set, "performances"); incoming.is_object()) {
        Json stored = objectOf(settings, "synthPresets");
        for (const auto& [name, performance] : incoming.items()) {
            if (!performance.is_object()) {
                continue;
            }
            const std::string text = jsonTextOf(performance);
            std::string chosen = name;
            for (int n = 2; stored.contains(chosen) && jsonTextOf(stored[chosen]) != text; ++n) {
                chosen = name + " (" + std::to_string(n) + ")";
            }
            if (chosen != name) {
                out.renames["p:" + name] = "p:" + chosen;
            }
            stored[chosen] = performance;
        }
        settings.set("synthPresets", stored);
    }
    if (const Json& incoming = sectionOf(set, "patches"); incoming.is_object()) {
        Json stored = objectOf(settings, "toneDesigns");
        for (const auto& [name, patch] : incoming.items()) {
            if (!patch.is_object()) {
                continue;
            }
            if (!stored.contains(name) || jsonTextOf(stored[name]) == jsonTextOf(patch)) {
                stored[name] = patch;
            }
            else {
                ++out.conflicts;
            }
        }
        settings.set("toneDesigns", stored);
    }
    applyArchiveImportRules(settings, set, out.renames);
    if (const Json& bend = sectionOf(set, "bend");
        sectionOf(set, "kind") == "set" && bend.is_object() && objectOf(settings, "synthBend").empty()) {
        settings.set("synthBend", bend);
    }
    if (const Json& incoming = sectionOf(set, "favorites"); incoming.is_array()) {
        Json favourites = settings.get("synthFavorites");
        if (!favourites.is_array()) {
            favourites = Json::array();
        }
        for (const Json& entry : incoming) {
            if (!entry.is_string()) {
                continue;
            }
            const std::string id = renamed(out.renames, entry.get<std::string>());
            if (std::find(favourites.begin(), favourites.end(), Json(id)) == favourites.end()) {
                favourites.push_back(id);
            }
        }
        settings.set("synthFavorites", favourites);
    }
    const Json& live = sectionOf(set, "live");
    LiveLayout stored = LiveLayout::fromJson(settings.get("synthLive"));
    const LiveLayout incoming = LiveLayout::fromJson(live.is_object() ? live : Json::object());
    for (const LiveLayout::Folder& folder : incoming.folders) {
        std::vector<std::string> items;
        for (const std::string& item : folder.items) {
            items.push_back(renamed(out.renames, item));
        }
        auto own = std::find_if(stored.folders.begin(), stored.folders.end(),
                                [&folder](const LiveLayout::Folder& f) { return f.name == folder.name; });
        if (own == stored.folders.end()) {
            stored.folders.push_back({folder.name, std::move(items)});
            continue;
        }
        for (std::string& item : items) {
            if (std::find(own->items.begin(), own->items.end(), item) == own->items.end()) {
                own->items.push_back(std::move(item));
            }
        }
    }
    settings.set("synthLive", stored.toJson());
    if (!incoming.folders.empty()) {
        out.firstFolder = incoming.folders.front().name;
    }
    return out;
}

int incomingCount(const Json& set, const char* section)
{
    const Json& value = sectionOf(set, section);
    return value.is_object() ? static_cast<int>(value.size()) : 0;
}

std::vector<std::string> neededSets(const Json& set)
{
    std::vector<std::string> names;
    if (const Json& value = sectionOf(set, "needsSets"); value.is_array()) {
        for (const Json& name : value) {
            if (name.is_string()) {
                names.push_back(name.get<std::string>());
            }
        }
    }
    return names;
}

} // namespace brovane::synth_model

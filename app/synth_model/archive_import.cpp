#include "app/synth_model/archive_import.h"

#include "app/shell/own_files.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/synth_set_body.h"
#include "platform/file_io.h"
#include "platform/safe_file.h"
#include "platform/temporary_folders.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

#include <fcntl.h>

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

void writeLibrary(const fs::path& target, const IncomingLibrary& library)
{
    platform::SafeFileWriter writer(target);
    LibraryReader reader(library);
    for (auto part = reader.next(); !part.empty(); part = reader.next()) {
        writer.write(part);
    }
    writer.commit();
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

[[noreturn]] void refuseLibrary(const char* text, const std::string& name, const std::error_code& error = {})
{
    throw SynthSetFolderError(text, {{"f", shownLibrary(name)}, {"e", error.message()}});
}

std::error_code errnoCode()
{
    return {errno, std::generic_category()};
}

} // namespace

StagedSetLibraries::StagedSetLibraries(const fs::path& folder, const std::vector<IncomingLibrary>& libraries,
                                       bool replace)
    : m_folder(folder)
{
    std::vector<const IncomingLibrary*> wanted;
    for (const IncomingLibrary& library : libraries) {
        // Only a plain file name is ever joined to the folder, so an entry cannot write anywhere else.
        if (!isPlainLibraryName(library.name))
            continue;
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
        wanted.push_back(&library);
    }
    if (wanted.empty())
        return;
    try {
        m_staging = platform::makeOwnTemporaryFolder(platform::kSynthSetLoadFolderPrefix, folder);
    }
    catch (const fs::filesystem_error& e) {
        refuseLibrary(libraryNotStagedText, wanted.front()->name, e.code());
    }
    for (const IncomingLibrary* library : wanted) {
        try {
            writeLibrary(m_staging / library->name, *library);
        }
        catch (const fs::filesystem_error& e) {
            refuseLibrary(libraryNotStagedText, library->name, e.code());
        }
        m_staged.push_back(library->name);
    }
}

StagedSetLibraries::~StagedSetLibraries()
{
    if (!m_staging.empty()) {
        std::error_code ignored;
        fs::remove_all(m_staging, ignored);
    }
}

void StagedSetLibraries::commit()
{
    for (const std::string& name : m_staged) {
        const fs::path from = m_staging / name;
        const fs::path to = m_folder / name;
        std::error_code error;
        const bool exists = fs::symlink_status(to, error).type() != fs::file_type::not_found;
        // The previous file changes places with the new one, so it waits in the staging folder for a roll-back.
        const int done =
            ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), exists ? RENAME_EXCHANGE : RENAME_NOREPLACE);
        if (done != 0) {
            const std::error_code failed = errnoCode();
            rollBack();
            refuseLibrary(libraryNotPlacedText, name, failed);
        }
        m_placed.push_back({name, exists});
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
    for (auto placed = m_placed.rbegin(); placed != m_placed.rend(); ++placed) {
        const fs::path inStaging = m_staging / placed->name;
        const fs::path inFolder = m_folder / placed->name;
        if (placed->replacedOne)
            ::renameat2(AT_FDCWD, inStaging.c_str(), AT_FDCWD, inFolder.c_str(), RENAME_EXCHANGE);
        else
            ::rename(inFolder.c_str(), inStaging.c_str());
    }
    m_placed.clear();
    m_result.written = 0;
    m_result.lastWritten.reset();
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

/*
 * Holds one synth set in memory, builds it from settings, a JSON map or an archive, and edits it
 * while keeping references between its items in step. Most sections are JSON maps in m_sections,
 * while live folders, favourites, bend and library files are separate members. Sound keys tie
 * items to tones and library files, and the dependency queries resolve those keys for copying and
 * for the list of missing libraries. deleteItems, rename and copyFrom check their input, call
 * recordStep, then change the data, because the recorded step is a snapshot of the state before.
 * Tone numbers are cached, and itemsOf and restore drop that cache.
 */
#include "app/synth_panels/synth_set_document.h"

#include "app/shell/text_helpers.h"
#include "app/synth_model/library_sound_font.h"
#include "app/synth_model/performance_archive.h"
#include "app/synth_model/sound_refs.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/synth_set_body.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace brovane::synth_panels {

namespace fs = std::filesystem;
using namespace synth_model;

namespace {

// Compared with the library part of a sound key; travelsNever treats it like the default library.
constexpr std::string_view korgLibrary = "korg";

// The enum value is used directly as an array position, so the key table, the label table and
// m_sections must all follow the order of the enum.
std::size_t indexOf(SynthSetSection section)
{
    return static_cast<std::size_t>(section);
}

// Libraries and live have members of their own. The other sections are JSON objects from item name
// to item, and code that loops over all sections uses this test to leave those two out.
bool isItemMapSection(SynthSetSection section)
{
    return section != SynthSetSection::libraries && section != SynthSetSection::live;
}

// Lower case for sorting and searching: ASCII and the letters of Albanian that are not ASCII.
std::string lowerText(std::string_view text)
{
    // In UTF-8 both letters begin with C3, and their lower case lies 0x20 higher in the second
    // byte: Ë is C3 8B and ë is C3 AB, Ç is C3 87 and ç is C3 A7. The length stays the same, so
    // the loop can write in place.
    std::string out = shell::lowerAscii(text);
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        const auto lead = static_cast<unsigned char>(out[i]);
        const auto next = static_cast<unsigned char>(out[i + 1]);
        if (lead == 0xC3 && (next == 0x8B || next == 0x87)) // Ë, Ç
            out[i + 1] = static_cast<char>(next + 0x20);
    }
    return out;
}

std::string jsonText(const Json& value)
{
    return synth_model::jsonTextOf(value);
}

// A designed key points to a tone in the patches section by number, not to a library file.
bool isDesignedKey(const std::string& key)
{
    return splitSoundKey(key) == designedLibraryName;
}

// Keys of these libraries are neither looked up on disk when a set is built nor reported as
// missing by dependenciesOf.
bool travelsNever(const std::string& library)
{
    return library == korgLibrary || library == defaultLibraryName;
}

// Tells rewriteItemSoundRefs how to walk an item of the section. No value means the items are not
// walked for sound keys; live also gives none, since its folders list their ids directly and are
// handled apart.
std::optional<SoundRefItem> refItemOf(SynthSetSection section)
{
    switch (section) {
    case SynthSetSection::performances:
        return SoundRefItem::performance;
    case SynthSetSection::patches:
        return SoundRefItem::tone;
    case SynthSetSection::tracks:
        return SoundRefItem::upperPreset;
    default:
        return std::nullopt;
    }
}

// A reader of a library file's content: the held bytes, else the file; none when neither can be read.
class ContentReader {
  public:
    // The file is opened only when no bytes are held, so held bytes win if both are present.
    explicit ContentReader(const SynthSetLibraryFile& file) : held_(file.bytes)
    {
        if (!held_ && file.path)
            m_stream.open(*file.path, std::ios::binary);
    }
    bool readable() const { return held_ || m_stream.is_open(); }
    std::size_t read(char* into, std::size_t count)
    {
        // The count is cut to what is left, so m_at cannot pass the end. As with the stream below,
        // a short count tells the caller that the content has ended.
        if (held_) {
            const std::size_t n = std::min(count, held_->size() - m_at);
            std::copy_n(held_->data() + m_at, n, into);
            m_at += n;
            return n;
        }
        m_stream.read(into, static_cast<std::streamsize>(count));
        return static_cast<std::size_t>(m_stream.gcount());
    }

  private:
    std::shared_ptr<const std::vector<std::uint8_t>> held_;
    std::ifstream m_stream;
    std::size_t m_at = 0;
};

// Searches the folders in their given order, then the separately added sound font paths, and
// returns the first match. The result is empty when the name is refused or no regular file is
// found.
std::optional<fs::path> locateLibraryFile(const std::string& name, const std::vector<fs::path>& folders,
                                          const std::vector<std::string>& soundFontPaths)
{
    // Names come from other people's sets: only one plain file name is ever joined to a folder.
    if (!isPlainLibraryName(name))
        return std::nullopt;
    // With an error code the file test returns false for a folder that cannot be reached instead
    // of throwing, so the search goes on to the next place.
    std::error_code error;
    for (const fs::path& folder : folders)
        if (fs::is_regular_file(folder / name, error))
            return folder / name;
    for (const std::string& path : soundFontPaths) {
        // Both separators are accepted whatever the platform: "C:\fonts\a.sf2" and "/fonts/a.sf2"
        // both give "a.sf2". A path without a separator is compared whole.
        const std::size_t cut = path.find_last_of("\\/");
        if (path.substr(cut == std::string::npos ? 0 : cut + 1) == name && fs::is_regular_file(path, error))
            return fs::path(path);
    }
    return std::nullopt;
}

} // namespace

// These strings are the keys under which fromSetJson reads and setMap writes the sections.
// Changing one makes the sections of already stored sets unreadable under the new key, as an
// absent key simply loads as empty.
const char* sectionJsonKey(SynthSetSection section)
{
    static constexpr std::array<const char*, 10> keys{"performances", "patches", "libraries", "live",   "osc",
                                                      "fxp",          "tracks",  "bus",       "glides", "harmony"};
    return keys[indexOf(section)];
}

// Captions by enum position, in the same order as the keys of sectionJsonKey; a new section needs
// an entry in both tables.
const char* sectionLabel(SynthSetSection section)
{
    static constexpr std::array<const char*, 10> labels{"Performancat",
                                                        "Tingujt e Tone Generator",
                                                        "Bibliotekat / Samplerat (.sf2)",
                                                        "Dosjet e Live",
                                                        "Presetet OSC",
                                                        "Presetet FX",
                                                        "Presetet Upper",
                                                        "Master Bus",
                                                        "Glide",
                                                        "Harmoni"};
    return labels[indexOf(section)];
}

// Goes from cheap to costly tests: size first, then bytes held on both sides, then whether both
// paths lead to the same file, and last a comparison of the contents block by block.
bool SynthSetLibraryFile::sameContent(const SynthSetLibraryFile& other) const
{
    if (size != other.size)
        return false;
    if (bytes && other.bytes)
        return *bytes == *other.bytes;
    // The error code keeps fs::equivalent from throwing when a path is gone; the result is then
    // false and the contents decide.
    std::error_code error;
    if (path && other.path && fs::equivalent(*path, *other.path, error))
        return true;
    ContentReader a(*this);
    ContentReader b(other);
    if (!a.readable() || !b.readable())
        return true;
    // Blocks of 65536 bytes keep memory use fixed for large sound fonts. A file of 150000 bytes is
    // compared in steps of 65536, 65536 and 18928 bytes.
    constexpr std::size_t chunk = std::size_t{1} << 16;
    std::vector<char> x(chunk), y(chunk);
    for (std::uint64_t left = size; left > 0;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk));
        if (a.read(x.data(), want) != want || b.read(y.data(), want) != want)
            return false; // a file that shrank since it was measured is another file now
        if (!std::equal(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(want), y.begin()))
            return false;
        left -= want;
    }
    return true;
}

// Returns a copy of the whole content, from the held bytes if there are any and otherwise from
// disk. It throws when the entry has no source or the file cannot be opened, so callers must be
// ready for an exception.
std::vector<std::uint8_t> SynthSetLibraryFile::readBytes() const
{
    if (bytes)
        return *bytes;
    if (!path)
        throw std::runtime_error("a library file has neither bytes nor a path");
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        throw fs::filesystem_error("cannot read", *path, std::make_error_code(std::errc::no_such_file_or_directory));
    std::vector<std::uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw fs::filesystem_error("cannot read", *path, std::make_error_code(std::errc::io_error));
    return out;
}

// Entries go through operator[], so a name given twice keeps its first position and takes the last
// file.
SynthSetLibraries::SynthSetLibraries(std::initializer_list<Entry> entries)
{
    for (const Entry& entry : entries)
        (*this)[entry.first] = entry.second;
}

// A linear search: the container keeps entries in the order they were added and has no index by
// name.
std::vector<SynthSetLibraries::Entry>::const_iterator SynthSetLibraries::find(const std::string& name) const
{
    return std::find_if(m_entries.begin(), m_entries.end(), [&name](const Entry& e) { return e.first == name; });
}

// Throws std::out_of_range for an unknown name, so callers check contains or count first. The
// reference points into the entry list and must not be used after an entry is added or erased.
const LibraryFilePtr& SynthSetLibraries::at(const std::string& name) const
{
    const auto hit = find(name);
    if (hit == m_entries.end())
        throw std::out_of_range("no library file " + name);
    return hit->second;
}

// Adds the name with a null file when it is new. The caller has to assign a file at once, because
// librarySize and the archive writers dereference the pointer without a test. A later insertion
// can move the entries and leave the returned reference dangling.
LibraryFilePtr& SynthSetLibraries::operator[](const std::string& name)
{
    const auto hit = find(name);
    if (hit != m_entries.end())
        return m_entries[static_cast<std::size_t>(hit - m_entries.begin())].second;
    return m_entries.emplace_back(name, nullptr).second;
}

void SynthSetLibraries::erase(const std::string& name)
{
    std::erase_if(m_entries, [&name](const Entry& e) { return e.first == name; });
}

// Records only the path and the size measured now; the content stays on disk until it is compared
// or written. fs::file_size throws when the file is not there.
LibraryFilePtr libraryFileAt(const fs::path& path)
{
    auto file = std::make_shared<SynthSetLibraryFile>();
    file->size = fs::file_size(path);
    file->path = path;
    return file;
}

// Adds up the items written per section. Identical items that were skipped are not in it, since
// copyFrom counts those separately.
int SynthSetCopyReport::total() const
{
    int sum = 0;
    for (const auto& [section, count] : copied)
        sum += count;
    return sum;
}

// ----- building -----

SynthSetDocument SynthSetDocument::empty(const std::string& name)
{
    // Each section slot becomes an empty object rather than JSON null, so that contains, size and
    // key lookups work on a new document without special cases.
    SynthSetDocument document;
    document.name = name;
    for (const SynthSetSection section : allSynthSetSections)
        document.m_sections[indexOf(section)] = Json::object();
    return document;
}

// Reads a set map with two degrees of strictness. An absent or null section stays empty and an
// item that is not an object is dropped, but a section that is not a map, or favourites that are
// not a list, throws a type error.
SynthSetDocument SynthSetDocument::fromSetJson(const Json& set, const SynthSetLibraries& libraries,
                                               const std::string& name)
{
    using type_error = nlohmann::json::type_error;
    SynthSetDocument document = empty(name);
    for (const SynthSetSection section : allSynthSetSections) {
        if (!isItemMapSection(section))
            continue;
        const auto value = set.find(sectionJsonKey(section));
        if (value == set.end() || value->is_null())
            continue;
        if (!value->is_object())
            throw type_error::create(302, std::string("\"") + sectionJsonKey(section) + "\" is not a map", nullptr);
        Json& items = document.m_sections[indexOf(section)];
        for (const auto& [key, item] : value->items())
            if (item.is_object())
                items[key] = item;
    }
    // The files come from the argument; a "libraries" list inside the map is not read here.
    document.libraries = libraries;
    // A live value that is not an object is passed over without an error and the document keeps
    // its default layout; bend below is treated the same way.
    if (const auto live = set.find("live"); live != set.end() && live->is_object())
        document.live = LiveLayout::fromJson(*live);
    if (const auto favourites = set.find("favorites"); favourites != set.end() && !favourites->is_null()) {
        if (!favourites->is_array())
            throw type_error::create(302, "\"favorites\" is not a list", nullptr);
        // Entries that are not strings are dropped, and the order and any duplicates of the rest
        // are kept.
        for (const Json& entry : *favourites)
            if (entry.is_string())
                document.favorites.push_back(entry.get<std::string>());
    }
    if (const auto bend = set.find("bend"); bend != set.end() && bend->is_object())
        document.bend = *bend;
    return document;
}

// Gathers the stored settings into one set map and leaves the parsing and the search for library
// files to fromSynthMap.
SynthSetDocument SynthSetDocument::fromCurrentSynth(const shell::AppSettings& settings)
{
    // Pairs of set key and settings key: the value stored as "trackPresets", for example, becomes
    // "tracks" in the set. The left names must be those that fromSetJson looks up.
    static constexpr std::array<std::pair<const char*, const char*>, 11> keys{{{"performances", "synthPresets"},
                                                                               {"patches", "toneDesigns"},
                                                                               {"tracks", "trackPresets"},
                                                                               {"osc", "oscPresets"},
                                                                               {"fxp", "fxPresets"},
                                                                               {"bus", "busPresets"},
                                                                               {"glides", "glidePresets"},
                                                                               {"harmony", "harmonyPresets"},
                                                                               {"live", "synthLive"},
                                                                               {"favorites", "synthFavorites"},
                                                                               {"bend", "synthBend"}}};
    Json set = Json::object();
    for (const auto& [key, setting] : keys) {
        const Json value = settings.get(setting);
        if (!value.is_null())
            set[key] = value;
    }
    // The designs folder must come first, because fromSynthMap takes every eligible sound font
    // from the front folder and searches the others only for names that are referenced.
    std::vector<fs::path> folders{synthDesignsFolder()};
    std::error_code error;
    const fs::path library = synthLibraryFolder();
    // The same folder is not added twice, whether the two paths are spelled alike or just lead to
    // one place. If the comparison fails, the folder is added.
    if (library != folders.front() && !fs::equivalent(library, folders.front(), error))
        folders.push_back(library);
    std::vector<std::string> soundFonts;
    const Json added = settings.get("soundFonts");
    if (added.is_array())
        for (const Json& path : added)
            if (path.is_string())
                soundFonts.push_back(path.get<std::string>());
    return fromSynthMap(set, folders, soundFonts);
}

// Collects library files in two passes: first those that sound keys refer to, then the remaining
// sound fonts of the first folder, whether referenced or not. Reading the map can throw as in
// fromSetJson.
SynthSetDocument SynthSetDocument::fromSynthMap(const Json& set, const std::vector<fs::path>& libraryFolders,
                                                const std::vector<std::string>& soundFontPaths)
{
    SynthSetDocument document = fromSetJson(set, {}, "Vex Synth");
    SynthSetLibraries found;
    // A file the last load could not read is no library to hand on.
    const auto broken = [](const fs::path& path) { return libraryLoadErrors().contains(path.string()); };
    // referencedSoundIds can repeat a library many times, so names already found are skipped
    // before the disk is searched again. A library that cannot be located is left out here and
    // then shows up in missingLibraries.
    for (const std::string& key : document.referencedSoundIds()) {
        const std::string library = splitSoundKey(key);
        if (library == designedLibraryName || travelsNever(library) || found.count(library) > 0)
            continue;
        if (const auto path = locateLibraryFile(library, libraryFolders, soundFontPaths); path && !broken(*path))
            found[library] = libraryFileAt(*path);
    }
    // The test comes first because directory_iterator throws on a folder that does not exist.
    if (!libraryFolders.empty() && fs::is_directory(libraryFolders.front())) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(libraryFolders.front())) {
            const std::string fileName = entry.path().filename().string();
            if (entry.is_regular_file() && shell::lowerAscii(fileName).ends_with(".sf2") &&
                fileName != defaultLibraryName && !broken(entry.path()))
                files.push_back(entry.path());
        }
        // Directory iteration has no defined order; sorting gives the same library order each time
        // for the same files.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files)
            if (found.count(file.filename().string()) == 0)
                found[file.filename().string()] = libraryFileAt(file);
    }
    for (auto& [fileName, file] : found)
        document.libraries[fileName] = file;
    return document;
}

// Returns nothing when the bytes cannot be decoded as an archive. A decoded archive whose set map
// has the wrong shape still throws from fromSetJson, so a caller has two kinds of failure to
// handle.
std::optional<SynthSetDocument> SynthSetDocument::fromArchiveBytes(std::span<const std::uint8_t> bytes,
                                                                   const std::string& name)
{
    const auto archive = decodeVexSynthArchive(bytes);
    if (!archive)
        return std::nullopt;
    SynthSetLibraries files;
    for (const auto& [entry, data] : archive->entries) {
        // Archive entries get bytes and no path. The data is copied into a shared, constant
        // vector, so copies of the document and snapshots can point to it without copying it
        // again.
        auto file = std::make_shared<SynthSetLibraryFile>();
        file->size = data.size();
        file->bytes = std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
        files[entry] = std::move(file);
    }
    return fromSetJson(archive->set, files, name);
}

// ----- queries -----

const Json& SynthSetDocument::items(SynthSetSection section) const
{
    return m_sections[indexOf(section)];
}

// The way to change a section. Handing out the patches map drops the cached tone numbers
// beforehand; a reference kept and written to after toneNumbers has run again would leave that
// cache stale, so fetch it anew for each edit.
Json& SynthSetDocument::itemsOf(SynthSetSection section)
{
    if (section == SynthSetSection::patches)
        m_toneNumbers.reset();
    return m_sections[indexOf(section)];
}

// Built on first use after the patches changed. Two tone names can give the same number, so each
// number holds a list, in the order of the patches map; patchForKey relies on that order.
const std::map<int, std::vector<std::string>>& SynthSetDocument::toneNumbers() const
{
    if (!m_toneNumbers) {
        m_toneNumbers.emplace();
        for (const auto& [toneName, tone] : items(SynthSetSection::patches).items())
            (*m_toneNumbers)[patchKeyNumber(toneName)].push_back(toneName);
    }
    return *m_toneNumbers;
}

// The excepted name lets a tone be tested against the others without clashing with itself. With
// "A" and "B" both on number 7, asking for 7 except "A" is true because of "B".
bool SynthSetDocument::toneNumberTaken(int number, const std::string& except) const
{
    const auto hit = toneNumbers().find(number);
    return hit != toneNumbers().end() &&
           std::any_of(hit->second.begin(), hit->second.end(), [&except](const std::string& n) { return n != except; });
}

// Live folders come back in their own order, which is part of the layout. The names of the other
// sections are sorted without regard to case.
std::vector<std::string> SynthSetDocument::names(SynthSetSection section) const
{
    std::vector<std::string> out;
    if (section == SynthSetSection::live) {
        for (const auto& folder : live.folders)
            out.push_back(folder.name);
        return out;
    }
    if (section == SynthSetSection::libraries)
        for (const auto& [fileName, file] : libraries)
            out.push_back(fileName);
    else
        for (const auto& [key, item] : items(section).items())
            out.push_back(key);
    // The lower-case key is made once per name instead of in each comparison. Moving the name in
    // the same call is fine, since the string is moved only when the pair is built, after
    // lowerText has read it.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(out.size());
    for (std::string& n : out)
        keyed.emplace_back(lowerText(n), std::move(n));
    // A stable sort keeps names that differ only in case, such as "pad" and "Pad", in the order in
    // which the section holds them.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.clear();
    for (auto& [lower, n] : keyed)
        out.push_back(std::move(n));
    return out;
}

std::size_t SynthSetDocument::countOf(SynthSetSection section) const
{
    if (section == SynthSetSection::live)
        return live.folders.size();
    if (section == SynthSetSection::libraries)
        return libraries.size();
    return items(section).size();
}

bool SynthSetDocument::contains(SynthSetSection section, const std::string& itemName) const
{
    if (section == SynthSetSection::live)
        return std::any_of(live.folders.begin(), live.folders.end(),
                           [&itemName](const LiveLayout::Folder& f) { return f.name == itemName; });
    if (section == SynthSetSection::libraries)
        return libraries.count(itemName) > 0;
    return items(section).contains(itemName);
}

// Sums the sizes recorded when the files were added, without touching the disk. Each entry must
// have a file, as null is not tested.
std::uint64_t SynthSetDocument::librarySize() const
{
    std::uint64_t sum = 0;
    for (const auto& [fileName, file] : libraries)
        sum += file->size;
    return sum;
}

namespace {

// Returns the first folder of that name, or null. The pointer leads into live.folders and is void
// once folders are added or removed.
const LiveLayout::Folder* folderNamed(const LiveLayout& live, const std::string& name)
{
    const auto hit = std::find_if(live.folders.begin(), live.folders.end(),
                                  [&name](const LiveLayout::Folder& f) { return f.name == name; });
    return hit == live.folders.end() ? nullptr : &*hit;
}

} // namespace

// Sound keys an item refers to, in the order met and with repeats. An unknown item, or a section
// without sound references, gives an empty list.
std::vector<std::string> SynthSetDocument::referencedNames(SynthSetSection section, const std::string& itemName) const
{
    std::vector<std::string> keys;
    if (section == SynthSetSection::live) {
        // Performances in a folder are left out, because they are items of the set and not sound
        // keys; dependenciesOf adds them itself.
        if (const auto* folder = folderNamed(live, itemName))
            for (const std::string& id : folder->items)
                if (!isPerformanceItemId(id))
                    keys.push_back(itemIdName(id));
        return keys;
    }
    const auto kind = refItemOf(section);
    if (!kind || !items(section).contains(itemName))
        return keys;
    // The one walk over an item's references, run on a copy with a mapping that only listens.
    Json copy = items(section).at(itemName);
    // Returning the key unchanged makes the rewrite harmless, and the copy is thrown away
    // afterwards.
    rewriteItemSoundRefs(*kind, copy, [&keys](const std::string& key) {
        keys.push_back(key);
        return key;
    });
    return keys;
}

// Finds the tone behind a designed key by the number in its last part. Gives nothing for keys of
// other libraries, for a last part that is not a number and for a number that no tone has.
std::optional<std::string> SynthSetDocument::patchForKey(const std::string& key) const
{
    if (!isDesignedKey(key))
        return std::nullopt;
    const std::string_view last = std::string_view(key).substr(key.find_last_of('|') + 1);
    int number = 0;
    // The whole part must be a number: "12" gives 12, while "12a" stops before the "a" and is
    // refused. An empty part or a number too large for int is refused as well.
    const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), number);
    if (last.empty() || error != std::errc() || end != last.data() + last.size())
        return std::nullopt;
    const auto hit = toneNumbers().find(number);
    if (hit == toneNumbers().end())
        return std::nullopt;
    // When tones share a number, the first one in the map answers for the key.
    return hit->second.front();
}

// Direct dependencies only: performances, tones and library files found in this document. The list
// can hold repeats. Names of libraries that are not here are added to the given set, which is not
// cleared first; null means the caller does not want them.
std::vector<SynthSetItem> SynthSetDocument::dependenciesOf(SynthSetSection section, const std::string& itemName,
                                                           std::set<std::string>* missing) const
{
    std::vector<SynthSetItem> out;
    if (section == SynthSetSection::live)
        if (const auto* folder = folderNamed(live, itemName))
            for (const std::string& id : folder->items)
                if (isPerformanceItemId(id) && contains(SynthSetSection::performances, itemIdName(id)))
                    out.emplace_back(SynthSetSection::performances, itemIdName(id));
    for (const std::string& key : referencedNames(section, itemName)) {
        const std::string library = splitSoundKey(key);
        std::optional<SynthSetItem> found;
        // A designed key is tied to a single tone, any other key to a whole library file. If no
        // tone has the number, the key counts as missing under the designed library's own name.
        if (library == designedLibraryName) {
            if (const auto tone = patchForKey(key))
                found = SynthSetItem{SynthSetSection::patches, *tone};
        }
        else if (libraries.count(library) > 0) {
            found = SynthSetItem{SynthSetSection::libraries, library};
        }
        if (found)
            out.push_back(*found);
        else if (missing && !travelsNever(library))
            missing->insert(library);
    }
    // A tone can refer to itself; an item is not listed as its own dependency.
    std::erase(out, SynthSetItem{section, itemName});
    return out;
}

namespace {

// The sections whose items can refer to others. Scans for missing libraries, dependants and sound
// ids visit just these, so a new kind of item with references has to be added here too.
constexpr std::array<SynthSetSection, 4> referringSections{SynthSetSection::performances, SynthSetSection::patches,
                                                           SynthSetSection::tracks, SynthSetSection::live};

} // namespace

// Run for the side effect of dependenciesOf on the set; the returned dependencies are of no use
// here. Favourites are not examined.
std::set<std::string> SynthSetDocument::missingLibraries() const
{
    std::set<std::string> missing;
    for (const SynthSetSection section : referringSections)
        for (const std::string& n : names(section))
            dependenciesOf(section, n, &missing);
    return missing;
}

// There is no reverse index: the dependencies of each referring item are worked out and searched,
// so the cost grows with the whole set. Items that depend on the wanted one through another item
// are not listed.
std::vector<SynthSetItem> SynthSetDocument::dependantsOf(SynthSetSection section, const std::string& itemName) const
{
    const SynthSetItem wanted{section, itemName};
    std::vector<SynthSetItem> out;
    for (const SynthSetSection s : referringSections)
        for (const std::string& n : names(s)) {
            if (SynthSetItem{s, n} == wanted)
                continue;
            const auto needs = dependenciesOf(s, n);
            if (std::find(needs.begin(), needs.end(), wanted) != needs.end())
                out.emplace_back(s, n);
        }
    return out;
}

// Extends a selection with everything it needs, directly or through other items. Selected names
// that are not in the document are ignored, so the result can be empty.
SynthSetDependencies SynthSetDocument::withDependencies(const SynthSetSelection& selection) const
{
    SynthSetDependencies result;
    std::vector<SynthSetItem> work;
    for (const auto& [section, picked] : selection)
        for (const std::string& n : picked)
            if (contains(section, n))
                work.emplace_back(section, n);
    // Works off a list instead of recursing. A live folder brings in its performances, those bring
    // in their tones and libraries, and each round adds the needs of one item.
    while (!work.empty()) {
        const SynthSetItem item = std::move(work.back());
        work.pop_back();
        // The insert succeeds only the first time an item is met, so repeats cost nothing more and
        // tones that refer to each other cannot keep the loop running.
        if (result.closed[item.first].insert(item.second).second) {
            const auto needs = dependenciesOf(item.first, item.second, &result.missing);
            work.insert(work.end(), needs.begin(), needs.end());
        }
    }
    return result;
}

// False when either document lacks the item. Libraries are compared by content and may read files;
// the other sections are compared as JSON text.
bool SynthSetDocument::isSameItem(SynthSetSection section, const SynthSetDocument& other,
                                  const std::string& itemName) const
{
    if (!contains(section, itemName) || !other.contains(section, itemName))
        return false;
    if (section == SynthSetSection::libraries)
        return libraries.at(itemName)->sameContent(*other.libraries.at(itemName));
    // Only the list of ids counts, order included. The colours are kept outside the folders and
    // play no part.
    if (section == SynthSetSection::live)
        return Json(folderNamed(live, itemName)->items).dump() == Json(folderNamed(other.live, itemName)->items).dump();
    return jsonText(items(section).at(itemName)) == jsonText(other.items(section).at(itemName));
}

// Returns the first numbered name that neither this document nor the taken names hold, counting
// from 2. The plain name itself is not tried, since callers come here when it cannot be used.
std::string SynthSetDocument::freeName(SynthSetSection section, const std::string& itemName,
                                       const std::set<std::string>& taken) const
{
    std::string base = itemName;
    std::string extension;
    // The number goes before the extension: "Piano.sf2" becomes "Piano (2).sf2". A point at the
    // very start is no extension, so ".sf2" counts as base. Other sections keep points as part of
    // the name.
    if (section == SynthSetSection::libraries) {
        const std::size_t point = itemName.find_last_of('.');
        if (point != std::string::npos && point > 0) {
            base = itemName.substr(0, point);
            extension = itemName.substr(point);
        }
    }
    // A numbered ending " (n)" is replaced by the next number rather than extended.
    if (base.size() >= 4 && base.back() == ')') {
        // For "Pad (12)" open starts at 7, the closing bracket, and walks back over the digits to
        // 5. Position 4 is the bracket and 3 the space, so the base is cut to "Pad". "Pad ()" has
        // no digits and stays as it is.
        std::size_t open = base.size() - 1;
        while (open > 0 && std::isdigit(static_cast<unsigned char>(base[open - 1])))
            --open;
        if (open < base.size() - 1 && open >= 2 && base[open - 1] == '(' && base[open - 2] == ' ')
            base.resize(open - 2);
    }
    // A tone also needs a number of its own, since designed keys carry the number and not the
    // name. A candidate whose number belongs to another tone, here or among the taken names, is
    // passed over for the next n.
    const bool tones = section == SynthSetSection::patches;
    for (int n = 2;; ++n) {
        const std::string candidate = base + " (" + std::to_string(n) + ")" + extension;
        if (contains(section, candidate) || taken.contains(candidate))
            continue;
        if (tones) {
            const int number = patchKeyNumber(candidate);
            const auto clashes = [&](const std::string& other) {
                return other != candidate && patchKeyNumber(other) == number;
            };
            if (toneNumberTaken(number, candidate) || std::any_of(taken.begin(), taken.end(), clashes))
                continue;
        }
        return candidate;
    }
}

// The sound keys of all referring items and of the favourites, repeats included. Favourites hold
// plain sound keys, whereas live folders hold item ids that referencedNames has already unwrapped.
std::vector<std::string> SynthSetDocument::referencedSoundIds() const
{
    std::vector<std::string> keys;
    for (const SynthSetSection section : referringSections)
        for (const std::string& n : names(section)) {
            auto more = referencedNames(section, n);
            keys.insert(keys.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
    for (const std::string& favourite : favorites)
        if (!isPerformanceItemId(favourite))
            keys.push_back(favourite);
    return keys;
}

Json SynthSetDocument::toSetJson() const
{
    return setMap(true);
}

// Builds the JSON that fromSetJson reads back. With the summary it also lists the library names
// and the missing libraries, which means working out the dependencies of all referring items.
Json SynthSetDocument::setMap(bool withSummary) const
{
    Json set{{"app", "Brovane Synth"}, {"kind", "set"}};
    for (const SynthSetSection section : allSynthSetSections)
        if (isItemMapSection(section))
            set[sectionJsonKey(section)] = items(section);
    // An empty bend is not written; reading a set without the key leaves bend at its default.
    if (!bend.empty())
        set["bend"] = bend;
    set["live"] = live.toJson();
    set["favorites"] = favorites;
    if (!withSummary)
        return set;
    set["libraries"] = names(SynthSetSection::libraries);
    const std::set<std::string> missing = missingLibraries();
    set["needsSets"] = std::vector<std::string>(missing.begin(), missing.end());
    return set;
}

// Builds the whole archive in memory. writeArchive is the way to store a set without first loading
// its files from disk here.
std::vector<std::uint8_t> SynthSetDocument::toArchiveBytes() const
{
    // Held bytes are passed as they are; only files on disk are read, one copy each, and only once every file is
    // known to fit the format, so a file too large is never read into memory.
    for (const auto& [fileName, file] : libraries)
        if (!file->bytes && file->path && fs::file_size(*file->path) > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("4 GiB or more cannot be stored in a .vexsynth archive");
    // The entries hold spans into these buffers and not copies, so this list has to live until the
    // archive is encoded.
    std::vector<std::vector<std::uint8_t>> read;
    read.reserve(libraries.size());
    std::vector<std::pair<std::string, std::span<const std::uint8_t>>> entries;
    for (const auto& [fileName, file] : libraries) {
        if (file->bytes) {
            entries.emplace_back(fileName, *file->bytes);
            continue;
        }
        read.push_back(file->readBytes());
        entries.emplace_back(fileName, read.back());
    }
    return encodeVexSynthArchive(toSetJson(), entries);
}

// Hands files on disk over as paths, and held bytes as they are. An entry with neither throws
// inside the loop, before the target is touched.
void SynthSetDocument::writeArchive(const fs::path& target) const
{
    std::vector<synth_model::VexSynthArchiveEntry> entries;
    for (const auto& [fileName, file] : libraries) {
        if (!file->bytes && !file->path)
            throw std::runtime_error("a library file has neither bytes nor a path");
        entries.push_back(file->bytes ? synth_model::VexSynthArchiveEntry{fileName, *file->bytes, std::nullopt}
                                      : synth_model::VexSynthArchiveEntry{fileName, {}, *file->path});
    }
    synth_model::writeVexSynthArchive(target, toSetJson(), entries);
}

// ----- changes -----

SynthSetSnapshot SynthSetDocument::snapshot() const
{
    // A restore reads neither "libraries" nor "needsSets": the snapshot leaves out what only they would cost.
    return {jsonText(setMap(false)), name, libraries};
}

// Puts back the content, name and files of a snapshot. The new document is built first, so a
// failure while parsing leaves this one unchanged. History, step labels and the unsaved flag are
// left to the caller.
void SynthSetDocument::restore(const SynthSetSnapshot& snap)
{
    SynthSetDocument restored = fromSetJson(Json::parse(snap.json), snap.libraries, snap.name);
    m_sections = std::move(restored.m_sections);
    // The sections were replaced directly and not through itemsOf, so the cached numbers have to
    // be dropped by hand.
    m_toneNumbers.reset();
    libraries = snap.libraries;
    live = std::move(restored.live);
    favorites = std::move(restored.favorites);
    bend = std::move(restored.bend);
    name = snap.name;
}

// Must run before the change it names, since it stores the present state as the one to return to.
// Call it only after all checks have passed, or undo would gain a step that does nothing.
void SynthSetDocument::recordStep(const std::string& label)
{
    history.push(snapshot());
    pendingSteps.push_back(label);
    unsaved = true;
}

// Shared by undo and redo. Without a snapshot there is nothing to step to, and neither the
// document nor the labels change.
void SynthSetDocument::stepTaken(std::optional<SynthSetSnapshot> taken, std::vector<std::string>& fromLabels,
                                 std::vector<std::string>& toLabels)
{
    if (!taken)
        return;
    restore(*taken);
    // The labels can run out before the history does: markSaved clears them but leaves the
    // history, so a step back past the last save has no label to move.
    if (!fromLabels.empty()) {
        toLabels.push_back(std::move(fromLabels.back()));
        fromLabels.pop_back();
    }
    unsaved = true;
}

// The callback supplies the present state in the form the history stores. The step's label moves
// from pendingSteps to redoSteps, and redo moves it back.
void SynthSetDocument::undo()
{
    stepTaken(history.undoWith([this](const SynthSetSnapshot&) { return snapshot(); }), pendingSteps, redoSteps);
}
void SynthSetDocument::redo()
{
    stepTaken(history.redoWith([this](const SynthSetSnapshot&) { return snapshot(); }), redoSteps, pendingSteps);
}

// Afterwards pendingSteps counts from this save. The history stays, so undo still works across a
// save, and doing so sets unsaved again.
void SynthSetDocument::markSaved()
{
    unsaved = false;
    pendingSteps.clear();
    redoSteps.clear();
}

// Removes matching sounds from live folders, live colours and favourites. The test is given a
// plain sound key: live ids are unwrapped first, favourites are passed as they stand. References
// inside performances, tones and tracks stay, so they can show up as missing.
template <class Test> void SynthSetDocument::dropSoundRefs(const Test& test)
{
    for (auto& folder : live.folders)
        std::erase_if(folder.items,
                      [&test](const std::string& id) { return !isPerformanceItemId(id) && test(itemIdName(id)); });
    std::erase_if(live.colour, [&test](const auto& entry) {
        return !isPerformanceItemId(entry.first) && test(itemIdName(entry.first));
    });
    std::erase_if(favorites, [&test](const std::string& f) { return !isPerformanceItemId(f) && test(f); });
}

// Applies one key mapping to everything that can hold a sound key: three item maps, the live
// layout and the favourites. Fetching the maps through itemsOf also drops the cached tone numbers.
void SynthSetDocument::rewriteAll(const std::function<std::string(const std::string&)>& mapping,
                                  const std::map<std::string, std::string>& toneRenames)
{
    // The rewrite takes favourites as JSON, so they are converted, changed in that form and read
    // back.
    Json favourites = favorites;
    rewriteSoundRefs(SoundRefs{&itemsOf(SynthSetSection::performances), &itemsOf(SynthSetSection::patches),
                               &itemsOf(SynthSetSection::tracks), &live, &favourites},
                     mapping, toneRenames);
    favorites = favourites.get<std::vector<std::string>>();
}

namespace {

void removeFirst(std::vector<std::string>& list, const std::string& value)
{
    if (const auto hit = std::find(list.begin(), list.end(), value); hit != list.end())
        list.erase(hit);
}

} // namespace

// Removes the items along with the entries in live folders, colours and favourites that point to
// them. Returns the number of items removed; the whole call is one undo step.
std::size_t SynthSetDocument::deleteItems(SynthSetSection section, const std::vector<std::string>& toDelete)
{
    // Unknown names and repeats are sorted out first, so the count is right and a call that
    // removes nothing records no step.
    std::vector<std::string> present;
    for (const std::string& n : toDelete)
        if (contains(section, n) && std::find(present.begin(), present.end(), n) == present.end())
            present.push_back(n);
    if (present.empty())
        return 0;
    recordStep("Delete");
    for (const std::string& n : present) {
        switch (section) {
        case SynthSetSection::performances: {
            itemsOf(section).erase(n);
            // Folders, colours and favourites know a performance by its item id and not by its
            // name.
            const std::string id = performanceItemId(n);
            for (auto& folder : live.folders)
                if (const auto hit = std::find(folder.items.begin(), folder.items.end(), id); hit != folder.items.end())
                    folder.items.erase(hit);
            live.colour.erase(id);
            removeFirst(favorites, id);
            break;
        }
        case SynthSetSection::patches: {
            itemsOf(section).erase(n);
            // Counted after the tone is erased, so it does not find itself. If another tone has
            // the same number, the key still leads to a sound and the references stay; otherwise
            // they are dropped.
            const int number = patchKeyNumber(n);
            const auto& tones = items(section).items();
            const bool shared = std::any_of(tones.begin(), tones.end(), [number](const auto& entry) {
                return patchKeyNumber(entry.key()) == number;
            });
            if (!shared) {
                const std::string key = patchSoundKey(n);
                dropSoundRefs([&key](const std::string& k) { return k == key; });
            }
            break;
        }
        case SynthSetSection::libraries:
            libraries.erase(n);
            // One library file serves many sounds, so all keys with this library part go, not a
            // single key.
            dropSoundRefs([&n](const std::string& k) { return splitSoundKey(k) == n; });
            break;
        case SynthSetSection::live:
            std::erase_if(live.folders, [&n](const LiveLayout::Folder& f) { return f.name == n; });
            break;
        default:
            itemsOf(section).erase(n);
            break;
        }
    }
    return present.size();
}

namespace {

// Moves an item to the end of its map under a new name.
void moveItem(Json& items, const std::string& from, const std::string& to)
{
    // The item is taken out before its old key is erased. The two names must differ, and an
    // existing item under the new name would be overwritten; rename checks both beforehand.
    Json item = std::move(items.at(from));
    items.erase(from);
    items[to] = std::move(item);
}

} // namespace

// Returns the name actually stored, which can differ from the typed one, or nothing when the name
// is refused. A refusal leaves the document and the history as they were.
std::optional<std::string> SynthSetDocument::rename(SynthSetSection section, const std::string& oldName,
                                                    const std::string& typed)
{
    std::string newName = shell::trimmed(typed);
    if (newName.empty())
        return std::nullopt;
    const bool library = section == SynthSetSection::libraries;
    // "Piano" becomes "Piano.sf2", while "Piano.SF2" is kept as typed. This comes before the clash
    // test, so that test sees the final name.
    if (library && !shell::lowerAscii(newName).ends_with(".sf2"))
        newName += ".sf2";
    // The bar separates the parts of a sound key, so a name containing it would be split in the
    // wrong place.
    if (newName == oldName || !contains(section, oldName) || contains(section, newName) ||
        newName.find('|') != std::string::npos)
        return std::nullopt;
    // A library name is also a file name, so path separators and characters that Windows does not
    // allow in file names are refused.
    if (library && newName.find_first_of("\\/:*?\"<>") != std::string::npos)
        return std::nullopt;
    // Another tone with the same number would make designed keys ambiguous. The tone's own number
    // under its old name does not count as a clash.
    if (section == SynthSetSection::patches) {
        if (toneNumberTaken(patchKeyNumber(newName), oldName))
            return std::nullopt;
    }
    recordStep("Rename");
    switch (section) {
    case SynthSetSection::libraries: {
        // The pointer is copied out first, because at returns a reference into the entry that the
        // next line erases. The renamed file goes to the end of the list.
        LibraryFilePtr file = libraries.at(oldName);
        libraries.erase(oldName);
        libraries[newName] = std::move(file);
        // Sound keys begin with the library name, so all references to the file have to change
        // with it.
        rewriteAll(libraryRenameMapping(oldName, newName), {});
        break;
    }
    case SynthSetSection::live:
        for (auto& folder : live.folders)
            if (folder.name == oldName)
                folder.name = newName;
        break;
    case SynthSetSection::performances: {
        moveItem(itemsOf(section), oldName, newName);
        const std::string from = performanceItemId(oldName);
        const std::string to = performanceItemId(newName);
        for (auto& folder : live.folders)
            std::replace(folder.items.begin(), folder.items.end(), from, to);
        if (const auto colour = live.colour.find(from); colour != live.colour.end()) {
            // The colour is read before the erase, which makes the iterator invalid.
            const int value = colour->second;
            live.colour.erase(colour);
            live.colour[to] = value;
        }
        if (const auto hit = std::find(favorites.begin(), favorites.end(), from); hit != favorites.end())
            *hit = to;
        break;
    }
    case SynthSetSection::patches: {
        Json& tones = itemsOf(section);
        moveItem(tones, oldName, newName);
        // A tone can carry its name inside its own data as well; it is updated so that it matches
        // the map key.
        if (tones.at(newName).contains("name"))
            tones.at(newName)["name"] = newName;
        // The new name can give a new number, so designed keys are mapped to it, and the pair of
        // names is passed along for references made by name.
        rewriteAll(toneRenameMapping(oldName, newName), {{oldName, newName}});
        break;
    }
    default:
        moveItem(itemsOf(section), oldName, newName);
        break;
    }
    return newName;
}

// Copies the selection and all it needs in two phases. First each item gets its name here, then
// the items are written with their references changed to those names. Planning first matters
// because a reference can lead to an item that is written later.
SynthSetCopyReport SynthSetDocument::copyFrom(const SynthSetDocument& source, const SynthSetSelection& selection,
                                              SynthSetClashPolicy policy)
{
    SynthSetCopyReport report;
    const SynthSetDependencies closed = source.withDependencies(selection);
    if (closed.closed.empty())
        return report;
    recordStep("Copy");

    // The plan: source name -> destination name per section, in section order.
    std::map<SynthSetSection, std::vector<std::pair<std::string, std::string>>> plan;
    std::map<SynthSetSection, std::map<std::string, std::string>> planned;
    // Identical items keep their place in the plan, so references to them resolve, but they are
    // not written again.
    std::set<SynthSetItem> identical;
    // Names and tone numbers given out by this plan are not in the document yet, so they are
    // tracked here; otherwise two copied items could be given the same one.
    std::map<SynthSetSection, std::set<std::string>> claimed;
    std::map<int, std::vector<std::string>> claimedToneNumbers;
    const auto claim = [&](SynthSetSection section, const std::string& target) {
        claimed[section].insert(target);
        if (section == SynthSetSection::patches)
            claimedToneNumbers[patchKeyNumber(target)].push_back(target);
    };
    for (const auto& [section, names] : closed.closed) {
        auto& claims = claimed[section];
        for (const std::string& n : names) {
            std::string target = n;
            const bool held = contains(section, n);
            bool keyClash = false;
            // A tone under a new name can still clash by number with a tone here or one already
            // planned. It is then renamed under either policy, because replacing would not remove
            // the other tone that owns the number.
            if (!held && section == SynthSetSection::patches) {
                const int number = patchKeyNumber(n);
                const auto others = claimedToneNumbers.find(number);
                keyClash =
                    toneNumberTaken(number, n) || (others != claimedToneNumbers.end() &&
                                                   std::any_of(others->second.begin(), others->second.end(),
                                                               [&n](const std::string& other) { return other != n; }));
            }
            if (held && isSameItem(section, source, n)) {
                identical.insert({section, n});
                ++report.skipped;
            }
            else if (held && policy == SynthSetClashPolicy::replace) {
                claim(section, n);
                report.replaced.emplace_back(section, n);
            }
            else if (held || keyClash) {
                // The claimed names are passed too: if "Pad" clashes and "Pad (2)" is already
                // planned, the result is "Pad (3)".
                target = freeName(section, n, claims);
                claim(section, target);
                report.renamed.emplace_back(section, n, target);
            }
            else {
                claim(section, n);
            }
            plan[section].emplace_back(n, target);
            planned[section][n] = target;
        }
    }

    // Null means that the item is not part of this copy. A name that stays the same still gives a
    // pointer.
    const auto plannedName = [&planned](SynthSetSection section, const std::string& n) -> const std::string* {
        const auto s = planned.find(section);
        if (s == planned.end())
            return nullptr;
        const auto hit = s->second.find(n);
        return hit == s->second.end() ? nullptr : &hit->second;
    };
    // Turns a key of the source into the key it has here. Keys of tones and libraries outside the
    // plan come back unchanged.
    const auto mapCopiedSoundKey = [&](const std::string& key) -> std::string {
        const std::string library = splitSoundKey(key);
        if (library == designedLibraryName) {
            if (const auto tone = source.patchForKey(key))
                if (const auto* target = plannedName(SynthSetSection::patches, *tone))
                    return patchSoundKey(*target);
            return key;
        }
        // Only the library part is exchanged: with "a.sf2" planned as "a (2).sf2", a key "a.sf2"
        // plus some ending becomes "a (2).sf2" plus the same ending.
        if (const auto* target = plannedName(SynthSetSection::libraries, library))
            return *target + key.substr(library.size());
        return key;
    };
    const auto mapLiveId = [&](const std::string& id) -> std::string {
        if (isPerformanceItemId(id)) {
            const auto* target = plannedName(SynthSetSection::performances, itemIdName(id));
            return performanceItemId(target ? *target : itemIdName(id));
        }
        return soundItemId(mapCopiedSoundKey(itemIdName(id)));
    };
    // The keys as they read in the source, for testing favourites and colours before these are
    // mapped.
    std::set<std::string> copiedToneKeys;
    if (const auto tones = closed.closed.find(SynthSetSection::patches); tones != closed.closed.end())
        for (const std::string& tone : tones->second)
            copiedToneKeys.insert(patchSoundKey(tone));
    // Keeps favourites and colours of items that were not copied from slipping into this document.
    const auto belongsToCopy = [&](const std::string& id) {
        if (isPerformanceItemId(id))
            return plannedName(SynthSetSection::performances, itemIdName(id)) != nullptr;
        const std::string key = itemIdName(id);
        if (isDesignedKey(key))
            return copiedToneKeys.contains(key);
        return plannedName(SynthSetSection::libraries, splitSoundKey(key)) != nullptr;
    };

    // Holds unchanged names as well, mapped to themselves. Asking for patches adds an empty list
    // to the plan when there are none, and the loop below passes over it.
    std::map<std::string, std::string> toneRenames;
    for (const auto& [from, to] : plan[SynthSetSection::patches])
        toneRenames[from] = to;
    for (const auto& [section, pairs] : plan) {
        for (const auto& [from, to] : pairs) {
            if (identical.contains({section, from}))
                continue;
            ++report.copied[section];
            if (section == SynthSetSection::live) {
                LiveLayout::Folder folder{to, {}};
                for (const std::string& id : folderNamed(source.live, from)->items)
                    folder.items.push_back(mapLiveId(id));
                // Under the replace policy the old folder goes first, so the replaced one ends up
                // last in the layout.
                std::erase_if(live.folders, [&target = to](const LiveLayout::Folder& f) { return f.name == target; });
                live.folders.push_back(std::move(folder));
            }
            else if (section == SynthSetSection::libraries) {
                // Both documents share the same file object; no content is copied.
                libraries[to] = source.libraries.at(from);
            }
            else {
                // The source stays untouched: name and references are changed in a copy. Sections
                // without a reference kind are copied as they are.
                Json copy = source.items(section).at(from);
                if (section == SynthSetSection::patches && copy.contains("name"))
                    copy["name"] = to;
                if (const auto kind = refItemOf(section))
                    rewriteItemSoundRefs(*kind, copy, mapCopiedSoundKey, toneRenames);
                itemsOf(section)[to] = std::move(copy);
            }
        }
    }
    // Favourites store plain sound keys, which are wrapped as item ids for the membership test.
    // The mapped entry is added only if it is not there yet, so copying twice gives no duplicates.
    for (const std::string& favourite : source.favorites) {
        const bool performance = isPerformanceItemId(favourite);
        if (!belongsToCopy(performance ? favourite : soundItemId(favourite)))
            continue;
        std::string mapped = performance ? mapLiveId(favourite) : mapCopiedSoundKey(favourite);
        if (std::find(favorites.begin(), favorites.end(), mapped) == favorites.end())
            favorites.push_back(std::move(mapped));
    }
    // try_emplace leaves an existing entry alone, so a colour already set here wins over the one
    // from the source.
    for (const auto& [id, colour] : source.live.colour)
        if (belongsToCopy(id))
            live.colour.try_emplace(mapLiveId(id), colour);
    return report;
}

} // namespace brovane::synth_panels

#pragma once
// One synth set held in memory while the merge screen works on it: performances, designed tones, presets, LIVE
// folders, favourites, bend settings and the SF2 files its sounds come from. Items are named within their section;
// a copy brings everything an item needs along, renames rewrite every reference, and each change is one undo step
// (a whole-set snapshot whose library records are shared, never their bytes).
#include "app/shell/app_settings.h"
#include "app/shell/snapshot_undo.h"
#include "app/synth_model/synth_library.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace brovane::synth_panels {

using Json = nlohmann::ordered_json;

enum class SynthSetSection { performances, patches, libraries, live, osc, fx, tracks, bus, glides, harmony };
inline constexpr std::array<SynthSetSection, 10> allSynthSetSections{
    SynthSetSection::performances, SynthSetSection::patches, SynthSetSection::libraries, SynthSetSection::live,
    SynthSetSection::osc,          SynthSetSection::fx,      SynthSetSection::tracks,    SynthSetSection::bus,
    SynthSetSection::glides,       SynthSetSection::harmony};
// The section's key in a set map ("fxp" for fx).
const char* sectionJsonKey(SynthSetSection section);
// Albanian source text of the section's name.
const char* sectionLabel(SynthSetSection section);

// An SF2 file of a set: its bytes when it came from an archive, else the file it lies in. Shared by documents,
// their snapshots and copies.
struct SynthSetLibraryFile {
    std::uint64_t size = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::optional<std::filesystem::path> path;

    // Equal sizes and equal bytes, the held ones or those read from the file; the size alone decides only when
    // one side cannot be read.
    bool sameContent(const SynthSetLibraryFile& other) const;
    // The held bytes, else the file's; throws the file system's error.
    std::vector<std::uint8_t> readBytes() const;
};
using LibraryFilePtr = std::shared_ptr<const SynthSetLibraryFile>;
// File name -> file, in insertion order (a set writes its files in that order).
class SynthSetLibraries {
  public:
    using Entry = std::pair<std::string, LibraryFilePtr>;
    SynthSetLibraries() = default;
    SynthSetLibraries(std::initializer_list<Entry> entries);

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    std::size_t count(const std::string& name) const { return find(name) != m_entries.end() ? 1 : 0; }
    // Throws std::out_of_range for a name it does not hold.
    const LibraryFilePtr& at(const std::string& name) const;
    // The entry of that name; a new one goes last.
    LibraryFilePtr& operator[](const std::string& name);
    void erase(const std::string& name);
    std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

  private:
    std::vector<Entry>::const_iterator find(const std::string& name) const;
    std::vector<Entry> m_entries;
};
LibraryFilePtr libraryFileAt(const std::filesystem::path& path); // measured now

struct SynthSetSnapshot {
    std::string json; // toSetJson, encoded
    std::string name;
    SynthSetLibraries libraries;
};

enum class SynthSetClashPolicy { rename, replace };

using SynthSetItem = std::pair<SynthSetSection, std::string>;
// Section -> item names, sections in section order.
using SynthSetSelection = std::map<SynthSetSection, std::vector<std::string>>;

struct SynthSetDependencies {
    std::map<SynthSetSection, std::set<std::string>> closed;
    std::set<std::string> missing;
};

struct SynthSetCopyReport {
    std::map<SynthSetSection, int> copied;
    std::vector<std::tuple<SynthSetSection, std::string, std::string>> renamed; // section, source, destination
    std::vector<SynthSetItem> replaced;
    int skipped = 0;
    int total() const;
};

class SynthSetDocument {
  public:
    static constexpr std::size_t maxUndoSteps = 60;

    static SynthSetDocument empty(const std::string& name);
    // Throws nlohmann's type error for a section that is no map, "favorites" that is no list or a LIVE layout of
    // the wrong shape: a set that does not read is refused whole.
    static SynthSetDocument fromSetJson(const Json& set, const SynthSetLibraries& libraries,
                                        const std::string& name = "Vex Synth Set");
    // The synth's own set from the settings, with the library files it plays found on disk.
    static SynthSetDocument fromCurrentSynth(const shell::AppSettings& settings);
    static SynthSetDocument fromSynthMap(const Json& set, const std::vector<std::filesystem::path>& libraryFolders,
                                         const std::vector<std::string>& soundFontPaths);
    // None when the bytes are no archive.
    static std::optional<SynthSetDocument> fromArchiveBytes(std::span<const std::uint8_t> bytes,
                                                            const std::string& name);

    std::string name;
    SynthSetLibraries libraries;
    synth_model::LiveLayout live;
    std::vector<std::string> favorites;
    Json bend = Json::object();
    // The snapshots before each step; a redo puts back onto the undo list without its limit, for the steps it
    // brings back were all there before.
    shell::SnapshotUndo<SynthSetSnapshot> history{maxUndoSteps};
    std::vector<std::string> pendingSteps, redoSteps;
    bool unsaved = false;

    // The item map of a section other than libraries and live.
    const Json& items(SynthSetSection section) const;

    std::vector<std::string> names(SynthSetSection section) const;
    std::size_t countOf(SynthSetSection section) const;
    bool contains(SynthSetSection section, const std::string& name) const;
    std::uint64_t librarySize() const;
    std::vector<std::string> referencedNames(SynthSetSection section, const std::string& name) const;
    std::vector<SynthSetItem> dependenciesOf(SynthSetSection section, const std::string& name,
                                             std::set<std::string>* missing = nullptr) const;
    std::set<std::string> missingLibraries() const;
    std::vector<SynthSetItem> dependantsOf(SynthSetSection section, const std::string& name) const;
    SynthSetDependencies withDependencies(const SynthSetSelection& selection) const;
    std::optional<std::string> patchForKey(const std::string& key) const;
    bool isSameItem(SynthSetSection section, const SynthSetDocument& other, const std::string& name) const;
    std::string freeName(SynthSetSection section, const std::string& name, const std::set<std::string>& taken) const;
    bool canUndo() const { return history.canUndo(); }
    bool canRedo() const { return history.canRedo(); }
    // Unsaved steps made since the last save; an undo or redo after a save alone counts as none.
    bool hasPendingChanges() const { return unsaved && !pendingSteps.empty(); }
    Json toSetJson() const;
    // The names the performances, tones, Upper presets and LIVE folders refer to, section by section, then the
    // favourites that are sounds.
    std::vector<std::string> referencedSoundIds() const;
    // The archive of this set and every library file's bytes; throws what reading a file or encoding throws.
    std::vector<std::uint8_t> toArchiveBytes() const;
    // The same archive written to `target` through the safe writer, the files streamed from their drive; refused
    // before anything is written when a part is 4 GiB or more.
    void writeArchive(const std::filesystem::path& target) const;

    std::size_t deleteItems(SynthSetSection section, const std::vector<std::string>& names);
    std::optional<std::string> rename(SynthSetSection section, const std::string& oldName, const std::string& typed);
    SynthSetCopyReport copyFrom(const SynthSetDocument& source, const SynthSetSelection& selection,
                                SynthSetClashPolicy policy);
    void undo();
    void redo();
    void markSaved();

  private:
    Json& itemsOf(SynthSetSection section);
    // The set map; without its summary ("libraries", "needsSets") for a snapshot, which a restore never reads.
    Json setMap(bool withSummary) const;
    SynthSetSnapshot snapshot() const;
    void restore(const SynthSetSnapshot& snapshot);
    void recordStep(const std::string& label);
    // The step `taken` brought back restored, its label moved from `fromLabels` to `toLabels`.
    void stepTaken(std::optional<SynthSetSnapshot> taken, std::vector<std::string>& fromLabels,
                   std::vector<std::string>& toLabels);
    template <class Test> void dropSoundRefs(const Test& test);
    void rewriteAll(const std::function<std::string(const std::string&)>& mapping,
                    const std::map<std::string, std::string>& toneRenames);

    // Tone names by patchKeyNumber, in map order; built when asked, dropped by any change of the tones.
    const std::map<int, std::vector<std::string>>& toneNumbers() const;
    bool toneNumberTaken(int number, const std::string& except) const;

    std::array<Json, 10> m_sections{};
    mutable std::optional<std::map<int, std::vector<std::string>>> m_toneNumbers;
};

} // namespace brovane::synth_panels

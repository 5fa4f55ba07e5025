#pragma once
// Adding a synth set that arrives from outside (a performance archive, a set folder already read, the archives of a
// linked drive) to the synth's own: its SF2 libraries unpacked into the designs folder, its performances under free
// names, its sounds and presets only where the user holds none of that name, its favourites and LIVE folders
// merged. Nothing of the user's own set is deleted; only an explicit replace overwrites a library file.
#include "app/shell/app_settings.h"
#include "app/synth_model/performance_archive.h"
#include "app/synth_model/synth_set_folder.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_model {

inline constexpr const char* notPerformanceArchiveText = "Ky skedar nuk është performancë Vex Synth.";
inline constexpr const char* archiveOpenedText =
    "U hap \"{f}\": {p} performanca, {t} tinguj Tone Generator, {l} biblioteka të reja.";
inline constexpr const char* archiveConflictsText = "{n} me emër të njëjtë u lanë si i ke ti.";
inline constexpr const char* archiveNeedsSetsText = "Për disa tinguj hap setin: {s}.";

// A set folder already read: its set map and, per library file name, the file that holds it.
struct SynthSetRecord {
    nlohmann::ordered_json set;
    std::vector<std::pair<std::string, std::filesystem::path>> libraries;
};

// One library arriving with a set: an archive entry's bytes, or a set folder's file.
struct IncomingLibrary {
    std::string name;
    std::span<const std::uint8_t> bytes;
    std::optional<std::filesystem::path> source;
};
std::vector<IncomingLibrary> incomingLibraries(const PerformanceArchive& archive);
std::vector<IncomingLibrary> incomingLibraries(const SynthSetRecord& record);

// True when every section the merge reads has the shape it needs ("performances", "patches" and the preset
// sections maps, "favorites" and "needsSets" lists, "live" a layout) and the stored LIVE layout reads: a set that
// fails is refused before anything changes, so a bad archive never leaves half of itself behind.
bool isMergeableSet(const nlohmann::ordered_json& set, const shell::AppSettings& settings);
// The set's half of that check alone, for a worker that has no settings; the caller checks the stored layout
// (isMergeableSet of an empty map) on the settings' own thread.
bool isMergeableSetShape(const nlohmann::ordered_json& set);

struct LibraryUnpack {
    int written = 0;
    int conflicts = 0;
    std::optional<std::filesystem::path> lastWritten;
};

// The refusals of a set that does not go in; {f} is the library's name with its hidden characters written out.
inline constexpr const char* libraryNotStagedText = "Biblioteka \"{f}\" e setit nuk u lexua ose nuk u shkrua ({e}); "
                                                    "seti nuk u hap dhe asgjë nuk ndryshoi.";
inline constexpr const char* libraryNotPlacedText =
    "Biblioteka \"{f}\" nuk u vendos dot në bibliotekë ({e}); seti nuk u hap dhe asgjë nuk ndryshoi.";
inline constexpr const char* libraryHiddenCharactersText =
    "Biblioteka \"{f}\" ka në emër shenja kontrolli ose drejtimi; seti nuk u hap dhe asgjë nuk ndryshoi.";
inline constexpr const char* setTooLargeForSettingsText =
    "Performancat e këtij seti nuk hyjnë në skedarin e cilësimeve (do të kalonte {m} MiB); seti nuk u hap dhe asgjë "
    "nuk ndryshoi.";

// An incoming set's libraries, written first into a folder of their own beside the library, so that nothing of the
// user's changes until the whole set has been read and checked; then put in place together, and taken back when a
// later step (the settings) fails. Each library must be one plain ".sf2" file name (others are skipped): one with
// the same bytes as the file of that name is left alone; one with other bytes is kept out and counted as a conflict
// unless `replace`. Every failure throws SynthSetFolderError naming the library, with the library folder as it was.
class StagedSetLibraries {
  public:
    StagedSetLibraries(const std::filesystem::path& folder, const std::vector<IncomingLibrary>& libraries,
                       bool replace);
    // The staging folder goes, and with it the previous files that were replaced.
    ~StagedSetLibraries();
    StagedSetLibraries(const StagedSetLibraries&) = delete;
    StagedSetLibraries& operator=(const StagedSetLibraries&) = delete;

    const LibraryUnpack& result() const { return m_result; }
    // Every staged library under its name, each one rename; a failure puts back what was moved, then throws.
    void commit();
    // After a commit: the library folder as it was before it.
    void rollBack() noexcept;

  private:
    struct Placed {
        std::string name;
        bool replacedOne = false; // the previous file was swapped into the staging folder
    };
    std::filesystem::path m_folder;
    std::filesystem::path m_staging;
    std::vector<std::string> m_staged;
    std::vector<Placed> m_placed;
    LibraryUnpack m_result;
};

// Whether the settings, saved now, would fit the file their reader takes.
bool settingsFitTheirFile(const shell::AppSettings& settings);

struct SetMerge {
    int conflicts = 0; // incoming Tone Generator sounds left out for the user's of the same name
    // "p:" + incoming name -> "p:" + the name it was stored under, for the performances that were renamed.
    std::map<std::string, std::string> renames;
    std::optional<std::string> firstFolder; // the first incoming LIVE folder
};
// The settings part of the adding step, for a set that isMergeableSet accepted. The caller saves the settings.
SetMerge mergeSynthSet(shell::AppSettings& settings, const nlohmann::ordered_json& set);

// The numbers of the report: performances and sounds of the incoming set map, and its "needsSets" names.
int incomingCount(const nlohmann::ordered_json& set, const char* section);
std::vector<std::string> neededSets(const nlohmann::ordered_json& set);

} // namespace brovane::synth_model

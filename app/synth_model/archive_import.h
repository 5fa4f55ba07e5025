#pragma once
// Adding a synth set that arrives from outside (a performance archive, a set folder already read, the archives of a
// linked drive) to the synth's own: its SF2 libraries unpacked into the designs folder, its performances under free
// names, its sounds and presets only where the user holds none of that name, its favourites and LIVE folders
// merged. Nothing of the user's own set is deleted; only an explicit replace overwrites a library file.
#include "app/shell/app_settings.h"
#include "app/synth_model/performance_archive.h"
#include "app/synth_model/synth_set_folder.h"
#include "platform/temporary_folders.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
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

inline constexpr const char* libraryNotSoundFontText =
    "Biblioteka \"{f}\" e setit nuk është SoundFont që lexohet ({e}); seti nuk u hap dhe asgjë nuk ndryshoi.";
inline constexpr const char* tooManyLibrariesText =
    "Seti sjell më shumë se {m} biblioteka (e tepërta e parë: \"{f}\"); seti nuk u hap dhe asgjë nuk ndryshoi.";

// The most libraries one set may bring. A set names a library for each sound its performances play, and the sets
// this program writes carry only those: a few dozen at most. Every library is checked whole, written, flushed and
// loaded by the synth at each start, so a set of thousands (a crafted archive of one-byte entries) is refused before
// anything is written.
inline constexpr std::size_t kMaxSetLibraries = 256;

// The settings key that names the last Load whose settings were saved: its staging folder's name.
inline constexpr const char* settledLoadKey = "synthLibraryLoad";

// Called on the worker between the libraries and the pieces of a large one; throws to stop the staging (the staging
// folder then goes and nothing of the user's has changed).
using StagingCheckpoint = std::function<void()>;
// Called before every rename and removal of a Load's commit, roll-back and end, naming the entry it is about to
// touch. Tests stop the process there.
using LoadStepHook = std::function<void(const std::filesystem::path& entry)>;

// An incoming set's libraries, written first into a folder of their own beside the library, so that nothing of the
// user's changes until the whole set has been read and checked; then put in place together, and taken back when a
// later step (the settings) fails. Each library must be one plain ".sf2" file name (others are skipped) that the
// SoundFont reader accepts: one with the same bytes as the file of that name is left alone; one with other bytes is
// kept out and counted as a conflict unless `replace`. Every failure throws SynthSetFolderError naming the library,
// with the reason in the user's language and the library folder as it was.
//
// The Load is one step that a kill cannot cut in two: before the first library goes in, a note in the staging folder
// names every library, the file it brings and the user's file it replaces (flushed to disk). A library replaces the
// user's file in one exchange of names where the file system can, else in two renames (the user's file into the
// staging folder, then the new one in). The settings that play the new libraries name the Load (settledLoadKey) and
// are saved in one step; only after that does the staging folder go, with the user's previous files. A start after a
// kill (recoverInterruptedLoads) finishes a Load whose settings name it, for the performances saved with them play
// the new libraries and putting the old ones back would leave them playing something else; any other Load it takes
// back, for the settings still hold the user's own performances, which play the user's own files. The sweep of
// leftovers never removes a folder that holds a note.
class StagedSetLibraries {
  public:
    StagedSetLibraries(const std::filesystem::path& folder, const std::vector<IncomingLibrary>& libraries, bool replace,
                       const StagingCheckpoint& checkpoint = {});
    // A commit whose settings were not saved (finish was not called) is rolled back first; then the staging folder
    // goes, and with it the previous files that were replaced.
    ~StagedSetLibraries();
    StagedSetLibraries(const StagedSetLibraries&) = delete;
    StagedSetLibraries& operator=(const StagedSetLibraries&) = delete;

    const LibraryUnpack& result() const { return m_result; }
    // The name the settings carry once this Load's settings are saved; empty when nothing goes in.
    std::string loadName() const;
    void setStepHook(LoadStepHook hook) { m_hook = std::move(hook); }
    const LoadStepHook& stepHook() const { return m_hook; }
    // The note, then every staged library under its name; a failure puts back what was moved, then throws. Once
    // only: a second call does nothing.
    void commit();
    bool committed() const { return m_committed; }
    // After a commit: the library folder as it was before it.
    void rollBack() noexcept;
    // The settings that play the new libraries are saved: the Load is over and stays.
    void finish() noexcept;

  private:
    std::filesystem::path m_folder;
    std::filesystem::path m_staging;
    std::optional<platform::TemporaryFolderLock> m_lock;
    std::vector<std::string> m_staged;
    LibraryUnpack m_result;
    LoadStepHook m_hook;
    bool m_committed = false;
    bool m_placed = false; // the note is written: the library folder may differ from what it was
    bool m_finished = false;
    bool m_unsettled = false; // a roll-back could not put everything back: the note stays for the next start
    void removeStaging() noexcept;
};

// The settings step of a Load: the merged settings name the Load and are saved in one step, then the Load is over.
// False (and the settings not saved) when they could not be written; the caller then rolls the Load back.
bool saveSettingsOfLoad(shell::AppSettings& settings, StagedSetLibraries& staged);

// At start, before the synth reads its library: every Load a kill or a power cut stopped (a staging folder in
// `folder` with a note and no running instance holding it) is finished when the settings name it, and otherwise
// taken back, each user's file under its own name again; its staging folder then goes. One that cannot be settled
// (a file in the way, a name that cannot be renamed) is left whole with its note for the next start. Returns the
// staging folders settled. Never throws.
struct RecoveredLoad {
    std::filesystem::path staging;
    bool finished = false; // the new libraries stayed; else the user's files went back
};
std::vector<RecoveredLoad> recoverInterruptedLoads(const std::filesystem::path& folder,
                                                   const shell::AppSettings& settings);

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

#pragma once
// The synth's sound library: the SF2 files it loads and in which order, the errors of the last load per file, the
// user's designed sounds, and the one list of every selectable sound under keys that survive reloads.
#include "app/formats/source_text.h"
#include "app/shell/app_settings.h"
#include "app/shell/listeners.h"
#include "app/shell/task_runner.h"
#include "app/synth_model/library_sound_font.h"
#include "app/synth_model/patch_zone_builder.h"
#include "app/synth_model/set_sound_source.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_model/sound_font_bank.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brovane::synth_model {

// The file name of the library the program installs.
inline constexpr const char* defaultLibraryName = "Brovane Sounds.sf2";
inline constexpr const char* designedLibraryName = "Vex Patches";

// File path (or defaultLibraryName for its installation) -> the error of its failure in the last load, as a source
// text with its values: the screens that list it translate it in the language they show.
const std::map<std::string, formats::SourceText>& libraryLoadErrors();
void recordLibraryLoadError(const std::string& path, formats::SourceText text);
// The text a failed library file is listed with: the program's words for the error where it has them.
formats::SourceText libraryErrorSource(const std::exception& error);

// The library folder (platform's one rule); synthDesignsFolder (library_sound_font.h) is that folder outside test mode.
std::filesystem::path synthLibraryFolder();

// Load order: true when `a` goes before `b`, that is when only `b` is the program's own library, so that its
// presets come after those of every other file.
bool compareLibraryFiles(const std::string& a, const std::string& b);

// One library file read whole into memory and parsed under its file name; throws what the read or the parse throws.
std::shared_ptr<const SoundFontBank> parseLibraryFile(const std::string& path);

// The files a load reads, in order: the added paths, then the library folder's ".sf2" files (any letter case,
// sorted by name; none in test mode unless BROVANE_SYNTH_LIBRARY is set), repeated paths once, the program's own
// library last.
std::vector<std::string> libraryFilesToLoad(const std::vector<std::string>& addedPaths);

// Installs the program's library from `shipped` (the "Synth" folder beside the program) when the installed copy is
// missing or of another length (not in test mode unless BROVANE_SYNTH_LIBRARY is set); a file-system failure is
// recorded under defaultLibraryName. Copies the whole file: a load runs it on its worker.
void installDefaultLibrary(const std::filesystem::path& shipped);
// The "Synth" folder beside the program; in test mode the folder BROVANE_SYNTH_SHIPPED names, else none (empty).
std::filesystem::path shippedLibraryFolder();

// Loads the library: the errors emptied, the default library installed and the files listed on the task runner, the
// files parsed there one at a time, then the streamed libraries, then the installed output updater;
// `synthLibraryLoading` is true meanwhile.
// A load asked for while one runs starts once that one ends, with the files of the last request only; `finished`
// runs at the end of the load that served the request. UI thread.
void loadSynthLibrary(shell::TaskRunner& tasks, std::vector<std::string> addedPaths,
                      std::function<void()> finished = {});
// The load of the settings: their "streamPaths" become the stream paths, their "soundFonts" the added files.
void reloadSynthLibrary(shell::TaskRunner& tasks, const shell::AppSettings& settings,
                        std::function<void()> finished = {});
// Where the running load is: the file it reads (its file name), the files done before it and their count. Between
// loads, the last load's end (done equal to count).
struct LibraryLoadProgress {
    std::string file;
    std::size_t done = 0;
    std::size_t count = 0;
};
const LibraryLoadProgress& libraryLoadProgress();
// Told each time a load moves on to its next file and when it ends. UI thread.
shell::Listeners<>& libraryLoadSteps();
// What the end of a load runs (the program installs the synth's MIDI output update); returns the one it replaces.
std::function<void()> setLibraryOutputUpdater(std::function<void()> update);

// The number of a designed sound: FNV-1a 32 over the name's UTF-16 code units, modulo 100000.
int patchKeyNumber(const std::string& name);

// The user's designs (name -> patch JSON), sorted by UTF-16 code units, as sounds of "Vex Patches" that play
// through the registry's builders.
std::vector<synth_engine::SynthSound> designedSoundList(const nlohmann::ordered_json& designs,
                                                        const std::shared_ptr<PatchBuilderRegistry>& builders);

// Brings an instrument file into a library folder under the file name given and gives the path written: an SF2
// copied as it is, another instrument converted at libraryImportRate; throws what the import throws. While
// `stopRequested` answers true the import writes nothing and throws LibraryImportCancelled at its next checkpoint.
// The program installs the sampler's import; a run without one has none. Returns the one it replaces.
using LibraryImporter =
    std::function<std::filesystem::path(const std::filesystem::path& folder, const std::filesystem::path& source,
                                        const std::string& fileName, const std::function<bool()>& stopRequested)>;
// Thrown by an import the user cancelled; no std::exception, so no handler takes it for a failure.
struct LibraryImportCancelled {};
// The file name an instrument takes in the library: its base name with ".sf2".
std::string libraryImportFileName(const std::filesystem::path& source);
LibraryImporter setLibraryImporter(LibraryImporter importer);
const LibraryImporter& libraryImporter();

// The sample rate instruments other than SF2 are converted at when they join the library: 48000 until the synth
// window's import sets its own rate before each import.
int libraryImportRate();
void setLibraryImportRate(int rate);

// Hands the ranges to the system's read-ahead on a worker (`keep` holds their mapping meanwhile) and adds what it
// took to prefetchedSampleBytes; `done` gets that count on the UI thread, 0 at once for no ranges.
void prefetchSamplePages(shell::TaskRunner& tasks, std::vector<platform::PageRange> ranges,
                         std::shared_ptr<const void> keep, std::function<void(std::uint64_t)> done = {});
// The sample bytes handed to the read-ahead in this run.
std::uint64_t prefetchedSampleBytes();
// The library bank of this name that streams from its drive, or null.
std::shared_ptr<const SoundFontBank> streamedLibraryBank(const std::string& name);

// Bytes of sample data of the loaded banks read from disk on demand (those with a stream path).
std::uint64_t librarySampleBytes();

using SoundList = std::vector<synth_engine::SynthSound>;

// The synth window's list of every selectable sound, designed sounds first, rebuilt only when its signature (the
// window's library revision, the number of designs, the loaded banks and the sets' indexes) changes. Its registry
// builds the designs, and resolves their sample oscillators in this list.
class SoundListCache {
  public:
    explicit SoundListCache(std::function<nlohmann::ordered_json()> designs);

    std::shared_ptr<const SoundList> soundList(int libraryRevision, const std::vector<LabelledIndex>& setLibraries);
    const std::string& signature() const { return m_signature; }
    const std::shared_ptr<PatchBuilderRegistry>& patchBuilders() const { return m_builders; }
    // The zone source of the sound of the last built list with this library key.
    std::optional<ZoneSource> zoneSourceForKey(const std::string& libraryKey) const;

  private:
    std::function<nlohmann::ordered_json()> m_designs;
    std::shared_ptr<PatchBuilderRegistry> m_builders;
    std::string m_signature;
    std::shared_ptr<const SoundList> m_list;
    std::shared_ptr<std::map<std::string, ZoneSource>> m_byKey;
};

// The LIVE page's layout.
struct LiveLayout {
    struct Folder {
        std::string name;
        std::vector<std::string> items;
        friend bool operator==(const Folder&, const Folder&) = default;
    };
    int per = 16;
    bool list = false;
    std::vector<Folder> folders;
    std::map<std::string, int> colour;

    nlohmann::ordered_json toJson() const;
    // Throws nlohmann::json::type_error when "folders" or a folder's "items" is there and not a list, or
    // "colour" is there and not a map.
    static LiveLayout fromJson(const nlohmann::ordered_json& json);
    friend bool operator==(const LiveLayout&, const LiveLayout&) = default;
};

// The rules by which an opened performance archive's set adds to the settings: the presets of "osc", "fxp",
// "tracks", "bus", "glides" and "harmony" only under names the user's matching preset map does not hold yet, and
// the archive's tile colours ("live") only for tiles that have none (under their name after the import's renames).
// Returns how many presets were added. The caller saves the settings.
int applyArchiveImportRules(shell::AppSettings& settings, const nlohmann::ordered_json& set,
                            const std::map<std::string, std::string>& renames = {});

} // namespace brovane::synth_model

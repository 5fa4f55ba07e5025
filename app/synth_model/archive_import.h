#pragma once
// Adding a synth set that arrives from outside (a performance archive, a set folder already read, the archives of a
// linked drive) to the synth's own: its SF2 libraries unpacked into the designs folder, its performances under free
// names, its sounds and presets only where the user holds none of that name, its favourites and LIVE folders
// merged. Nothing of the user's own set is deleted; only an explicit replace overwrites a library file.
#include "app/shell/app_settings.h"
#include "app/synth_model/performance_archive.h"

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
// Writes each library into `folder` under its name, which must be one plain file name ending in ".sf2" (others are
// skipped): a file of that name with the same bytes is left alone; one with other bytes is kept and counted as a
// conflict unless `replace`; else the bytes go to a temporary sibling, flushed, and take the name. A file-system
// error on one library counts as a conflict and the others follow.
LibraryUnpack unpackSetLibraries(const std::filesystem::path& folder, const std::vector<IncomingLibrary>& libraries,
                                 bool replace);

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

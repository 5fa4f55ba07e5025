// chord_pads.json: the user's own patterns, the named pad sets, and the pads, progression and feel of the last
// session. Every store reads the file afresh, changes one top-level key and writes the whole object back; keys this
// program does not know pass through unchanged.
#pragma once

#include "app/chord_pads/chord.h"
#include "app/chord_pads/chord_pattern.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::chord_pads {

inline constexpr int kPadCount = 16;
using PadChords = std::array<std::optional<Chord>, kPadCount>;
// Pad sets in the order they were first stored.
using PadSets = std::vector<std::pair<std::string, std::vector<std::optional<Chord>>>>;

// "chord_pads.json" in the data folder; in test mode a file of this process's own inside a temporary folder only
// this user can enter, so the user's own file is never touched.
std::filesystem::path chordPadsFile();

// The file's object; an empty object when the file is missing or does not read as a JSON object.
Json readChordPadsFile();
// Writes the whole object compactly. A file that stands there but does not read is kept aside first (nothing of
// the user's is lost); when it cannot be, nothing is written. The failure in words, or none.
std::optional<std::string> writeChordPadsFile(const Json& object);

Json chordToJson(const Chord& chord);
std::optional<Chord> chordFromJson(const Json& value);
Json padChordsToJson(const std::vector<std::optional<Chord>>& pads);
std::vector<std::optional<Chord>> chordListFromJson(const Json& value);
PadChords sixteenPadChords(const std::vector<std::optional<Chord>>& chords);
PadChords defaultPadChords();

std::vector<ChordPattern> loadUserChordPatterns();
std::optional<std::string> saveUserPattern(const ChordPattern& pattern);
std::optional<std::string> deleteUserPattern(const std::string& id);
PadSets loadPadSets();
std::optional<std::string> savePadSet(const std::string& name, const PadChords& pads);
std::optional<std::string> deletePadSet(const std::string& name);
std::optional<std::vector<std::optional<Chord>>> readLastPads();
std::vector<int> readLastProgression();
std::optional<StrumFeel> readStoredFeel();
// "last", "lastProgression" and "feel" in one write.
std::optional<std::string> saveLastSession(const PadChords& pads, const StrumFeel& feel,
                                           const std::vector<int>& progression);

} // namespace brovane::chord_pads

// Pa5X sets for the placement, accounting, pad and keyboard-set conversions to Pa4X: keyboard-set archives whose parts
// select Sounds, styles held in memory that call Sounds, and a whole set folder of many styles, pads and keyboard
// sets beside a large resource set.
#pragma once

#include "app/formats/kst_archive.h"
#include "app/formats/kst_document.h"
#include "app/formats/midi_file.h"
#include "app/formats/sound_address.h"
#include "testing/merge_resource_fixtures.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brovane::testing {

// One track: Bank Select MSB, LSB and program change where given (in that order at tick 0), a note at tick 0 and the
// end of track at `lastTick`.
formats::MidiFile soundSelectMidi(std::optional<int> msb, std::optional<int> lsb, std::optional<int> program,
                                  std::int64_t lastTick = 384, int division = 384);
formats::MidiFile soundSelectMidi(const formats::SoundAddress& sound);

// Parts in the order Upper 1, Upper 2, Upper 3, Lower; none: the part has no "Main.mid".
using KeyboardSetPartMidis = std::array<std::optional<formats::MidiFile>, 4>;
// Main.ssn > RTTracks.scn > "<Part>.plc" > "Main.mid" below the given node kind.
formats::KstNode kstKeyboardSetBranch(const std::string& nodeName, const KeyboardSetPartMidis& parts);
formats::ByteVector kstKeyboardSetWithParts(const KeyboardSetPartMidis& parts);

// A style held in memory (as readKstDocument gives it) whose one element has a clip per Sound selecting it.
formats::KstStyle soundCallingStyle(const std::string& name, const std::string& relativePath,
                                    const std::vector<formats::SoundAddress>& sounds);

// USER resources in the Pa5X layout: four samples of 1000 frames, s0 16-bit mono, s1 8-bit mono, s2 16-bit stereo,
// s3 8-bit stereo (ids smallSetSampleId(0..3), all in PCM/RAM01.PCM), and Sound i at 121/64/i (bank 9, slot i)
// playing one multisample whose zones play the listed samples.
FileTree smallUserSoundSet(const std::vector<std::vector<int>>& soundSamples);
std::string smallSetSampleId(int sample);

// The address Sound i of largeResourceSet answers at.
formats::SoundAddress largeSetSoundAddress(int sound);

struct PlacementKstSpec {
    int styles = 700;      // STYLE/Big/<n> Style <n>.stg, style n calling Sound n % soundsCalled
    int pads = 48;         // PAD/Pads/<n> Pad <n>.pdc, pad n calling Sound n % soundsCalled
    int keyboardSets = 48; // KEYBOARDSET/Sets/<n> Set <n>.ksc, parts calling Sounds n .. n + 3
    int soundsCalled = 700;
    LargeResourceSetOptions resources{700, 20, 0, 2};
};
// Writes the set folder (which must not exist yet).
void writePlacementKst(const std::filesystem::path& folder, const PlacementKstSpec& spec);

} // namespace brovane::testing

// Fixtures of the Pa4X to Pa5X style conversion: a full Pa5X template style (every element scene with its eight
// track clips, keyboard-set and pad scenes, descriptions in either line-end form), and Pa4X styles with what the
// conversion reads beyond the plain style fixture: pad records, the track-mode block and longer track blocks.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/kst_archive.h"
#include "app/formats/midi_file.h"
#include "testing/style_fixtures.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace brovane::testing {

// The template's scene names: the fifteen elements of the keyboard.
std::vector<std::string> pa5xTemplateSceneNames();
inline const std::array<std::string, 8> kPa5xClipNames = {"Drum.pdc", "Perc.pdc", "Bass.pdc", "Acc1.pdc",
                                                          "Acc2.pdc", "Acc3.pdc", "Acc4.pdc", "Acc5.pdc"};

struct Pa5xTemplateSpec {
    std::string styleName = "Template";
    std::vector<std::string> scenes = pa5xTemplateSceneNames();
    std::string lineEnd = "\n";
    std::uint16_t rootVersion = 0x0203;
    int padScenes = 2;    // PadSet01.scn .. with one resource line each in SessionDescription.xml
    int keyboardSets = 4; // KbdSet1.scn ..
    bool rtTracks = true; // the keyboard sets hold Main.ssn / RTTracks.scn
    // Division of a clip's MIDI: 384 and 480 alternate over the clips of the template.
    std::function<int(std::size_t scene, std::size_t clip)> division = [](std::size_t scene, std::size_t clip) {
        return (scene + clip) % 2 == 0 ? 384 : 480;
    };
    // Clips left out of a scene (by scene name and clip name).
    std::function<bool(const std::string&, const std::string&)> leaveOut = {};
};

// Setup track of every template clip: CC0 1, CC32 2, program 3, CC7 4, CC10 5, CC11 6, CC64 7, CC91 8 and a style
// system-exclusive message whose value byte is 1; then two variation tracks with template notes.
formats::MidiFile pa5xTemplateClipMidi(int division);
// The description of a track clip: Pattern (Drum for Drum and Perc, Bass, Accompaniment for Acc1..Acc5), the
// parameter elements of that type (Drum: a DrumMap), ORIGINAL_CHORD with CV1 and a CHORD_TABLE of the 24 types.
std::string pa5xClipDescription(const std::string& clipName, const std::string& lineEnd = "\n");
// A keyboard set "<name>.ksc" as the Branch a keyboard-set scene holds (or, as an archive, the Root's child).
formats::KstNode pa5xKeyboardSetNode(const std::string& name, bool rtTracks = true);

formats::KstNode pa5xTemplateTree(const Pa5xTemplateSpec& spec = {});
formats::ByteVector pa5xTemplateArchive(const Pa5xTemplateSpec& spec = {});

// The node at the path of names below the node; null when one is missing.
const formats::KstNode* kstNodeAt(const formats::KstNode& node, const std::vector<std::string>& path);

// --- Pa4X side: payload edits on a StyleFixture's payloads.

// The body of the element part's first sub-chunk of that id with the bytes appended.
ByteVector withElementChunkTail(const ByteVector& dataPayload, int element, std::uint16_t chunkId,
                                const ByteVector& tail);
// The element's track block (0x0200 body, 48 bytes) with the bytes appended (to 72 or 80 bytes).
ByteVector withTrackBlockTail(const ByteVector& dataPayload, int element, const ByteVector& tail);
// Records (whole 0x0800 chunks) appended to the settings' record group.
ByteVector withSettingsRecords(const ByteVector& settingsPayload, const std::vector<ByteVector>& records);
// A kind-0 record: body bytes 5 bank, 7 slot, 8 volume, 9 pan; `bodySize` cuts or pads the 10-byte body.
ByteVector padAssignmentRecord(int bank, int slot, int volume, int pan, std::size_t bodySize = 10);
// A kind-1 record holding sub-chunks.
ByteVector padDataRecord(std::uint8_t fill);
// Old settings (no root) whose twelve marked Sound references end with the four given ones.
ByteVector oldFormSettings(int tempo, const std::array<SoundAddress, 4>& keyboardSounds);

// A Pa4X style with music in most elements (several chord variations, looped and cut references, meters 4/4, 3/4
// and 6/8), distinct Sounds per element and track, two single-touch settings, tempo 90.
StyleFixture conversionStyleFixture();

} // namespace brovane::testing

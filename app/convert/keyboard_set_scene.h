// The Sounds of keyboard sets written into Pa5X keyboard-set trees: a ".ksc" archive of its own, or the keyboard-set
// scenes ("KbdSet1.scn" ...) inside a style, which take the style's single-touch settings.
#pragma once

#include "app/formats/kst_archive.h"
#include "app/formats/set_style.h"
#include "app/formats/sound_address.h"

#include <array>
#include <string>
#include <vector>

namespace brovane::convert {

// Upper 1, Upper 2, Upper 3, Lower.
using KeyboardSetSounds = std::array<formats::SoundAddress, 4>;

// The tree (a ".ksc" Root, or the ".ksc" Branch of a style's keyboard-set scene) with the real-time tracks
// "Upper1.plc", "Upper2.plc", "Upper3.plc" and "Lower.plc" of its "Main.ssn" / "RTTracks.scn" calling the four
// Sounds: in their "Main.mid" every bank select (CC0, CC32) and program change takes the Sound's numbers; a file that
// lacks one of the three gets all three at the start of the track of its first channel message, on its channel (the
// others it had taken out), so that no part is left without its Sound. KorgFormatException "Shablloni .ksc s'ka
// RTTracks" without "Main.ssn" or "RTTracks.scn"; the MIDI reader's error for a "Main.mid" that does not read.
formats::KstNode applyKeyboardSetSounds(const formats::KstNode& tree, const KeyboardSetSounds& sounds);
// The real-time tracks of the four parts ("Upper1.plc" ...) that the tree's "Main.ssn" / "RTTracks.scn" lacks or holds
// without a "Main.mid": the parts applyKeyboardSetSounds cannot give a Sound. All four without "RTTracks.scn".
std::vector<std::string> partsWithoutMidi(const formats::KstNode& tree);

// A style's scene "KbdSet<d>.scn" for d from 1 to the number of the style's single-touch settings: its keyboard set
// (first child ending ".ksc", any case) takes setting d's last four Sounds and the setting's name, and its
// SceneDescription.xml names the new child. Any other scene, or one without a keyboard set or with a setting of
// fewer than four tracks, comes back unchanged. applyKeyboardSetSounds' errors reach the caller; a name that cannot
// be stored as a node name is std::invalid_argument.
formats::KstNode convertStyleKeyboardSetScene(const formats::KstNode& scene, const formats::SetStyle& style);

} // namespace brovane::convert

#pragma once
// Where the synth keeps its sound library. The app's synth and the synth plug-in both ask here, so both read the
// same folder.

#include <filesystem>

namespace brovane::platform {

// BROVANE_SYNTH_LIBRARY used unchanged when set (whatever its length); else "Synth Library" inside the data folder
// (BROVANE_DATA when set, else "Brovane" in the user's data folder, else in the temporary folder). Creates nothing.
std::filesystem::path synthLibraryFolder();

// The synth plug-in's presets: BROVANE_SYNTH_PRESETS used unchanged when set; else "Presets" in
// BROVANE_SYNTH_LIBRARY when that is set; else "Synth Presets" in the data folder. Creates nothing.
std::filesystem::path synthPresetsFolder();

// The program's settings file ("cilesimet.json" in the data folder), which the synth plug-in reads for the language
// the user chose. Creates nothing.
std::filesystem::path programSettingsFile();

// True when the folder comes from BROVANE_SYNTH_LIBRARY: such a folder is never created by the program.
bool synthLibraryFolderIsGiven();

} // namespace brovane::platform

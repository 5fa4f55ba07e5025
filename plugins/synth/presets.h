#pragma once
// Preset files of the synth: whole states as ".brp" files of one presets folder, the snapshot among them, and the
// editor's side of choosing and saving them. The editor's window binds PresetEditor; the file work of host
// requests runs on the synth's preset worker.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::plugins::synth {

class Synth;

inline constexpr std::string_view presetExtension = ".brp";
inline constexpr std::string_view snapshotFileName = "Brovane Snapshot.brp";

// The platform's presets folder (BROVANE_SYNTH_PRESETS, else BROVANE_SYNTH_LIBRARY + "/Presets", else "Synth
// Presets" in the data folder), created when missing; asked afresh each time.
std::filesystem::path presetsFolder();
// The folder's plain files ending in the extension, without it, in byte order (upper case before lower case).
// A missing folder gives none.
std::vector<std::string> listFilesWithExtension(const std::filesystem::path& folder, std::string_view extension);
// A preset name made safe as a file name: no control characters and none of <>:"/\|?*, no blanks or dots at the
// end nor blanks at the start, at most 60 characters.
std::string sanitizeFileName(std::string_view name);

// The preset row of the editor: the list, the name box and what choosing and saving do.
struct PresetEditor {
    explicit PresetEditor(Synth& synth) : synth(synth) {}

    // Lists the presets folder and selects the current name when it is listed.
    void refreshPresetList();
    // The name box's text, at most 127 characters, made safe.
    std::string presetNameFromEdit() const;
    // Saves under the name box's name; an empty name does nothing. A failure says "Preseti nuk u ruajt.".
    void savePreset();
    // The user chose list entry `index`: it becomes the current name and loads; a failure says
    // "Preseti nuk u lexua.".
    void choosePreset(int index);

    Synth& synth;
    std::vector<std::string> presetNames;
    std::string currentPresetName;
    std::string nameEdit;
    int selected = -1; // the list's selection, -1 for none
    // Shows a message box over the editor: title, text.
    std::function<void(const std::string&, const std::string&)> showMessage;
};

} // namespace brovane::plugins::synth

#pragma once
// Where the Audio / MIDI page looks for VST 3 instruments: the user's and the system's VST 3 folders, walked
// without following links and at most four folders deep, every ".vst3" entry (bundle folder or single file) a
// candidate that is never entered. The app's own bridge plug-in is never offered.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace brovane::devices {

// $HOME/.vst3 (when HOME is set), /usr/lib/vst3, /usr/local/lib/vst3.
std::vector<std::filesystem::path> vst3SearchFolders();

// Adds the candidates under `folder` to `found`; folders below it are entered while `depth` is below 4. A folder
// that cannot be listed ends its own scan without a message.
void scanVst3Folder(const std::filesystem::path& folder, int depth, std::set<std::string>& found);

// The candidates of the folders that exist, sorted by full path (byte order).
std::vector<std::string> gatherVst3Candidates(const std::vector<std::filesystem::path>& folders);
std::vector<std::string> gatherVst3Candidates();

} // namespace brovane::devices

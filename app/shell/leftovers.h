#pragma once
// What a run that ended abruptly (a crash, a kill, a power cut) leaves behind: the self-test's copies of two sets in
// the system's temporary folder and the temporary folder of a save, beside the set it was saving.

#include <filesystem>
#include <vector>

namespace brovane::shell {

// At start: removes the program's own temporary folders older than ten minutes that no running instance holds, from the
// system's temporary folder and the folders of the set library, each with a line in the work log. Returns them.
std::vector<std::filesystem::path> removeOwnLeftovers();
// The same over places already known: the folders of the set library that the UI thread read from the settings.
// Safe on a worker thread, so that removing gigabytes of leftovers never holds up the window.
std::vector<std::filesystem::path> removeOwnLeftoversIn(const std::vector<std::filesystem::path>& libraryFolders);
// The folders of the set library, from the settings.
std::vector<std::filesystem::path> libraryFolders();

} // namespace brovane::shell

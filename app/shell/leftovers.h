#pragma once
// What a run that ended abruptly (a crash, a kill, a power cut) leaves behind: the self-test's copies of two sets in
// the system's temporary folder and the temporary folder of a save, beside the set it was saving.

#include <chrono>
#include <filesystem>
#include <vector>

namespace brovane::shell {

// At start: finishes saves stopped between their steps (those whose word is in the data folder wherever they were, and
// those in the folders swept here; a dead save's at once, for its lock is no one's), then removes the program's own
// temporary folders, writers' temporary files and discarded synth set backups older than ten minutes that no running
// instance holds, from the system's temporary folder, the folders of the set library and the synth library, each with a
// line in the work log. Returns what was removed.
std::vector<std::filesystem::path> removeOwnLeftovers();
// The same over places already known: the folders of the set library that the UI thread read from the settings.
// Safe on a worker thread, so that removing gigabytes of leftovers never holds up the window.
std::vector<std::filesystem::path> removeOwnLeftoversIn(const std::vector<std::filesystem::path>& libraryFolders);
// The folders of the set library, and the folder of the last synth set saved, from the settings.
std::vector<std::filesystem::path> libraryFolders();
// Removes the "<name>.VEXSYNTH.backup-<stamp>" folders beside their synth set that are older than maxAge: a synth
// set save keeps no backup, so one is what a save stopped by a kill left. Never one of a save not yet finished.
std::vector<std::filesystem::path> removeDiscardedSynthSetBackups(const std::vector<std::filesystem::path>& places,
                                                                  std::chrono::seconds maxAge);

} // namespace brovane::shell

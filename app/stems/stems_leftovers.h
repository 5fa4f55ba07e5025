#pragma once
// What killed separations leave in the stems root: a switch stopped between its steps, its temporary folder, and the
// ".part" files of a job that no longer runs.

#include <chrono>
#include <filesystem>
#include <vector>

namespace brovane::stems {

// Finishes an interrupted switch (platform::finishInterruptedSaves), removes the temporary folders of the stems
// root and the ".part" files of every stems folder that no running job holds, each older than maxAge. Returns what
// was removed. Never throws.
std::vector<std::filesystem::path> removeStemsLeftoversIn(const std::filesystem::path& root,
                                                          std::chrono::seconds maxAge);
// The same over the data folder's stems root, for files older than ten minutes.
std::vector<std::filesystem::path> removeStemsLeftovers();

} // namespace brovane::stems

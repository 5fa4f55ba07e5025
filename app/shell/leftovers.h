#pragma once
// What a run that ended abruptly (a crash, a kill, a power cut) leaves behind: the self-test's copies of two sets in
// the system's temporary folder and the temporary folder of a save, beside the set it was saving.

#include <filesystem>
#include <vector>

namespace brovane::shell {

// At start: removes the program's own temporary folders older than a day that no running instance holds, from the
// system's temporary folder and the folders of the set library, each with a line in the work log. Returns them.
std::vector<std::filesystem::path> removeOwnLeftovers();

} // namespace brovane::shell

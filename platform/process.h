#pragma once
// Other programs the app starts (desktop settings, viewers): always by an absolute path with a list of arguments,
// never through a shell, so no text that came from outside can turn into a command. In test mode
// (BROVANE_TEST_MODE) nothing is started: tests never open windows of other programs on the desktop.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace brovane::platform {

// The first of the paths that is an absolute path to a regular file the user may execute.
std::optional<std::filesystem::path> firstExecutable(const std::vector<std::filesystem::path>& candidates);

// Starts `program` (an absolute path) with `arguments` (argv[1..]) and the app's environment. The child's exit is
// collected in the background so that it never lingers. False when the path is not absolute, the start failed, or
// in test mode.
bool startProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// The start itself, test mode or not: the child's id, or none when the path is not absolute or posix_spawn failed.
// The caller collects the child (waitpid).
std::optional<pid_t> spawnProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments);

} // namespace brovane::platform

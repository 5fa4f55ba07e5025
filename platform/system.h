#pragma once
// Process and desktop facts the program asks of the operating system.

#include <filesystem>
#include <optional>
#include <string>

namespace brovane::platform {

// The folder that holds the running executable.
std::filesystem::path executableFolder();

// The per-user folder where programs keep their data (XDG_DATA_HOME, else ~/.local/share).
// Empty when neither can be found.
std::filesystem::path userDataFolder();

// The system's folder for temporary files.
std::filesystem::path temporaryFolder();

// Value of an environment variable; nullopt when it is not set.
std::optional<std::string> environmentVariable(const char* name);

// Connects the process's standard streams to the console of the process that started it.
// True when such a console is in use afterwards.
bool attachParentConsole();

}  // namespace brovane::platform

#pragma once
// Where the program keeps its own files: settings, the edit journal, logs.

#include <filesystem>
#include <optional>
#include <string>

namespace brovane::shell {

// BROVANE_DATA used unchanged when set; else "Brovane" inside the user's application-data folder;
// else "Brovane" inside the system's temporary folder. The folder is not created here.
std::filesystem::path dataFolderPath();

// A file inside the data folder.
std::filesystem::path dataFilePath(const std::string& fileName);

// The settings file, cilesimet.json in the data folder.
std::filesystem::path settingsFile();

// Creates the data folder when it is missing. Returns the folder that could not be created, or nullopt.
std::optional<std::filesystem::path> ensureDataFolder();

} // namespace brovane::shell

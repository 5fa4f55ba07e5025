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

// Whether this run may work in the data folder: one program at a time holds it (its journal, settings and temporary
// folders are that program's alone). `otherInstance` while another running program holds the folder; `unlocked` where
// the folder takes no lock (it cannot be written, or its file system locks nothing), which keeps no one out.
enum class DataFolderClaim { ours, otherInstance, unlocked };
// Takes the data folder for this process, for the rest of its life. Reads and writes nothing of the folder's files.
DataFolderClaim claimDataFolder();

// The refusal of a second program on a data folder, an Albanian source text with the folder as {d}.
inline constexpr const char* kDataFolderInUseTitle = "Brovane është hapur tashmë";
inline constexpr const char* kDataFolderInUseText =
    "Brovane është hapur tashmë me këtë dosje të dhënash: {d}. Puna e tij e paruajtur i përket atij: mbylle atë "
    "dritare para se ta hapësh përsëri, ose nise këtë me një dosje tjetër në BROVANE_DATA.";

} // namespace brovane::shell

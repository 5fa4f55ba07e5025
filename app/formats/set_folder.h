// Finding a set on disk and the files inside it.
//
// Sets come from FAT sticks written by the keyboard and from Windows machines, where names compare without regard
// to letter case; on Linux the same set may hold "pad/user01.pad" where another holds "PAD/USER01.PAD". Every lookup
// of a set's file therefore goes through SetFileNames.
#pragma once

#include "app/formats/source_text.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::formats {

// A file-system failure that the program words itself ("Nuk ekziston"); what() is the text alone.
class SetFileError : public std::runtime_error {
  public:
    SetFileError(const std::string& text, std::filesystem::path path)
        : std::runtime_error(text), m_path(std::move(path))
    {
    }
    const std::filesystem::path& path() const noexcept { return m_path; }

  private:
    std::filesystem::path m_path;
};

enum class SetFolderKind { pa4xSet, pa5xKst, unknown };

// What a chosen path holds: a name ending ".KST" or ".SET" (any case) decides at once, even for a missing path;
// otherwise the folder's direct entries: any ".KST" entry makes it a Pa5X set, a STYLE, SOUND, PCM, MULTISMP, PAD
// or PERFORM sub-folder a Pa4X set. Listing errors propagate.
SetFolderKind detectSetFolderKind(const std::filesystem::path& path);

// Asked which of several set folders to open; nullopt keeps the picked path.
using SetFolderChooser =
    std::function<std::optional<std::filesystem::path>(const std::vector<std::filesystem::path>& candidates)>;

// The set folder meant by a picked path: the parent of a STYLE folder inside a ".SET" folder; the path itself when it
// holds ".STY" files or a STYLE folder; else its sub-folders ending ".SET" or ".KST", sorted by lower-case path, of
// which one is taken, several go to the chooser (without one, the first), and none gives the picked path.
std::filesystem::path findSetFolder(const std::filesystem::path& picked, const SetFolderChooser& chooser = {});

// The relative path in '/' form when it stays inside its folder (no root, drive, empty, "." or ".." segment, no
// NUL); nullopt otherwise. Paths from journals, staged edits and archives pass here before they touch the disk.
std::optional<std::string> confinedRelativePath(std::string_view relativePath);

// The files of one set folder, by relative path ('/' separators) in sorted order.
class SetFileNames {
  public:
    SetFileNames() = default;
    explicit SetFileNames(std::vector<std::string> relativePaths);

    const std::vector<std::string>& paths() const { return m_paths; }
    // The set's own spelling of a path given in any letter case: the first in sorted order when several differ only
    // in case.
    std::optional<std::string> find(std::string_view relativePath) const;
    // Names that differ only in case from an earlier one: (the name used, the name passed over), in sorted order.
    const std::vector<std::pair<std::string, std::string>>& caseClashes() const { return m_clashes; }

  private:
    std::vector<std::string> m_paths;
    std::vector<std::pair<std::string, std::string>> m_keys; // (key, path) sorted by key, first spelling only
    std::vector<std::pair<std::string, std::string>> m_clashes;
};

// The result of walking a set folder: its regular files, and one warning for each entry left out.
struct SetFolderListing {
    SetFileNames files;
    std::vector<std::string> warnings;
};

// Walks a set folder without following links. Symbolic links and anything else that is not a regular file or a
// folder are left out with a warning "<relative path>: <reason>"; names that differ only in case add a warning.
// "Nuk ekziston" when the folder is missing; listing errors propagate.
SetFolderListing listSetFolder(const std::filesystem::path& folder);

// Refuses, with kTemporarySaveFolderText, a folder named as the program's own temporary save folder
// ("<target>.saving-<8 hex digits>"): what an interrupted save left is never opened as a set.
void refuseTemporarySaveFolder(const std::filesystem::path& folder);

// A set whose files would put a file and a folder of one name (in any letter case) side by side cannot be written;
// followed by the name.
inline constexpr std::string_view kFileFolderClashText =
    "Seti nuk ruhet: një skedar dhe një dosje do të kishin të njëjtin emër: ";

inline constexpr std::string_view kTemporarySaveFolderText =
    "Kjo dosje është dosja e përkohshme e një ruajtjeje që nuk mbaroi, jo një set";

// Warning texts of the folder walk.
inline constexpr std::string_view kSkippedLinkWarning = "lidhje simbolike, u anashkalua";
inline constexpr std::string_view kSkippedSpecialWarning = "nuk është skedar i zakonshëm, u anashkalua";
inline constexpr std::string_view kMissingText = "Nuk ekziston";
inline constexpr std::string_view kNotAFolderText = "Nuk është dosje";
// "<passed over>: " + this + "<used>"
inline constexpr std::string_view kCaseClashWarning =
    "emri ndryshon vetëm në shkronja të mëdha ose të vogla nga një skedar tjetër; përdoret ";

} // namespace brovane::formats

// A Pa5X set folder (".KST") as read: its styles, keyboard sets and pads.
#pragma once

#include "app/formats/kst_style.h"

#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brovane::formats {

// The error of a pad or keyboard set file too large to be one, left unread.
inline constexpr const char* padTooLargeText =
    "Skedari i padit është më i madh se 8 MiB, sa s'mund të jetë asnjë pad: nuk u lexua";
inline constexpr const char* keyboardSetTooLargeText =
    "Skedari i Keyboard Set-it është më i madh se 8 MiB, sa s'mund të jetë asnjë Keyboard Set: nuk u lexua";

struct KstFileRef {
    std::string name;                 // file name without extension, trimmed
    std::string relativePath;         // relative to the set folder, "/" between folders
    std::optional<std::string> error; // none when the archive parsed; an untranslated text
    // A pad taken out of a style into the set writer's own work folder: relativePath is then that file's absolute
    // path. Any other reference is read only below the set folder.
    bool inWorkFolder = false;
};

struct KstDocument {
    std::filesystem::path path;
    std::vector<KstStyle> styles;                 // one per ".stg" file
    std::vector<KstFileRef> keyboardSetFiles;     // one per ".ksc" file
    std::vector<KstFileRef> padFiles;             // one per ".pdc" file
    std::map<std::string, int> countsByExtension; // every file below the folder, by lower-case extension (".pcg")
};

// Every file at any depth below the folder, links not followed, in the order of their relative paths compared in
// lower case; extensions compared in any case. A file that cannot be read or parsed keeps the error in its entry;
// std::filesystem::filesystem_error when the folder cannot be listed.
KstDocument readKstDocument(const std::filesystem::path& folder);

// readKstDocument on a worker thread; its errors arrive through the future.
std::future<KstDocument> loadKstDocumentInBackground(std::filesystem::path folder);

} // namespace brovane::formats

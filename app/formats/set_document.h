// A Pa4X set in memory: its style banks parsed, every other file carried along untouched, and the files staged by
// edits, until it is written back as a new set folder.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"
#include "app/formats/safe_folder_save.h"

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::formats {

// One style bank: its file name as read from the folder ("USER01.STY") and its parsed container.
struct StyleBank {
    std::string key;
    KorfContainer file;
    bool changed = false;
};

// A file of the set other than a parsed style bank.
struct SetFileRef {
    std::string relativePath; // '/' separators, the set's own spelling
    std::string folder;       // the first segment of the path, "" for files at the top
    bool isKorf = false;      // its first 32 bytes hold "KORF"
    // The Korg directory kind its head gave when the set was read from disk (none: no Korg bank), so that asking
    // again reads nothing; `headRead` false where the file was listed some other way.
    std::optional<std::uint16_t> directoryKind;
    bool headRead = false;
};

// Files per first folder, in the order the folders first appear in the file list.
using FolderCounts = std::vector<std::pair<std::string, int>>;

class SetDocument {
  public:
    SetDocument(std::optional<std::filesystem::path> path, std::string name, std::string styleFolderName,
                std::vector<StyleBank> banks, std::vector<SetFileRef> files, std::vector<std::string> warnings);

    std::optional<std::filesystem::path> path; // none for a set that exists only in memory
    std::string name;
    std::string styleFolderName; // "" when the banks lie at the top of the set
    std::vector<StyleBank> banks;
    std::vector<SetFileRef> files;
    std::map<std::string, SharedBytes> fileBytes;             // staged: relative path -> new bytes
    std::map<std::string, std::filesystem::path> fileSources; // staged: relative path -> file on disk
    std::vector<std::string> warnings;
    std::optional<std::filesystem::path> tempFolder; // deleted by the document's owner
    // The save moves the staged files that lie in tempFolder into the new set instead of copying them: for a document
    // saved once and then dropped (a converted set). They are gone from tempFolder afterwards, whether the save
    // succeeded or not.
    bool moveOwnStagedFiles = false;

    // The bank's path inside the set.
    std::string bankPath(const StyleBank& bank) const;

    // Writes the set as a new folder at target (see saveFolderSafely): every file of the source, every bank, every
    // staged file, a staged file that replaces an existing one keeping that file's name and case. Refuses the source
    // folder, a folder inside it, and staged paths that leave the set. Returns the backup of an existing target.
    // With written, what went into each file of the new set is recorded there (FolderWriter::recordInto) for
    // verifySavedSet.
    std::optional<std::filesystem::path> saveTo(const std::filesystem::path& target, const SaveFaultHook& hook = {},
                                                WrittenFiles* written = nullptr) const;

    FolderCounts fileCountsByFolder() const;
    int styleCount() const;

    // A document of its own over the same styles, to plan and place copies on without touching this one: its bank,
    // item and file lists and its staged maps are copied, while the styles' bytes are shared (they never change in
    // place). The copy owns no temporary folder: deleting that stays with this document's owner.
    SetDocument workingCopy() const;
};

// A file of the set by its path relative to the set folder: the staged bytes whose path matches ignoring case and
// separators, else the file below the set's folder; none without either, for a file that cannot be read, and for a
// path that would leave the folder.
std::optional<SharedBytes> documentFileBytes(const SetDocument& document, std::string_view relativePath);

// Reads a Pa4X set folder: the ".STY" files directly inside its style folder are read as banks; a bank that fails
// with KorgFormatException, or repeats a bank's name, or lies in a sub-folder of the style folder, stays an untouched
// file with a warning. Links are skipped with a warning. "Nuk ekziston" when the folder is missing; a file that
// cannot be read fails the whole read (the first such file in the listing's order). The files are read on the worker
// pool; the document, its warnings and their order are those of reading one file after the other.
SetDocument readSetDocument(const std::filesystem::path& folder);

// Work on every style of a set as it opens (its fingerprints, a catalogue), called on the worker pool.
using StyleVisitor = std::function<void(const StyleBank& bank, const KorfItem& style)>;
// readSetDocument, and eachStyle called on the worker pool for every style of every bank read, as soon as its bank
// is walked (while later banks are still being read). An exception out of eachStyle fails the read after every
// file and style has ended: of all failures, the one a loop over the files in order, visiting each bank's styles in
// slot order right after reading it, would have met first.
SetDocument readSetDocumentVisitingStyles(const std::filesystem::path& folder, const StyleVisitor& eachStyle);

// readSetDocument on a worker thread; the reader's errors arrive through the future.
std::future<SetDocument> loadSetDocumentInBackground(const std::filesystem::path& folder);

// A set without folder named "SET i ri": one empty bank "USER01.STY" in the style folder "STYLE", no other file.
SetDocument newEmptySetDocument();

// Every difference between the folder read again and the document: missing banks and styles, changed styles and
// files, extra styles and files, reader warnings the document did not have. Empty when they match.
std::vector<std::string> verifySavedSet(const std::filesystem::path& folder, const SetDocument& document);
// The same check against what the save recorded as written: each file read back is compared with its length and
// digest instead of with its source, so no source is read again and no bank encoded again. A file the record does
// not hold is compared with its source.
std::vector<std::string> verifySavedSet(const std::filesystem::path& folder, const SetDocument& document,
                                        const WrittenFiles& written);

inline constexpr std::string_view kRepeatedBankWarning =
    "bankë me emër të përsëritur ose në nëndosje; mbetet si skedar i paprekur";
inline constexpr std::string_view kStagedPathOutsideText = "Shteg jashtë dosjes së setit: ";
// Difference texts of verifySavedSet, each followed by a bank, a style place or a path.
inline constexpr std::string_view kMissingBankText = "Mungon banka: ";
inline constexpr std::string_view kMissingStyleText = "Mungon stili: ";
inline constexpr std::string_view kChangedStyleText = "Stil i ndryshuar: ";
inline constexpr std::string_view kExtraStyleText = "Stil i tepërt: ";
inline constexpr std::string_view kMissingFileText = "Mungon skedari: ";
inline constexpr std::string_view kChangedFileText = "Skedar i ndryshuar: ";
inline constexpr std::string_view kExtraFileText = "Skedar i tepërt: ";
inline constexpr std::string_view kNewWarningText = "Paralajmërim i ri: ";

} // namespace brovane::formats

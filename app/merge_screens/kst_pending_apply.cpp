/*
 * Replays the recorded page edits on the target folder, one group of records after the other.
 * Every write, rename and move changes the disk at once, so a later step sees what the earlier
 * ones did; element renames also note their new path in a map that the moves consult. Recorded
 * paths and folder names are checked before they are used to reach the disk, and lookups ignore
 * letter case. A taken destination leaves the entry as it is and adds a note, while an exception
 * leaves the steps already done in place.
 */
#include "app/merge_screens/kst_pending_apply.h"

#include "app/convert/file_name_rules.h"
#include "app/formats/hashing.h"
#include "app/formats/kst_style.h"
#include "app/formats/set_folder.h"
#include "app/merge/element_listing.h"
#include "app/merge_screens/kst_folder_paths.h"

#include <optional>
#include <set>
#include <stdexcept>

namespace brovane::merge_screens {

namespace fs = std::filesystem;

namespace {

struct SplitPath {
    std::string folder; // "" for a file at the top
    std::string name;
};

SplitPath splitPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {"", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// The reverse of splitPath. An empty folder adds no slash, since "/name" would no longer be a
// relative path.
std::string joined(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

// The dot belongs to the result, so a new name plus this extension is complete; a name without a
// dot gives "" and stays without an extension.
std::string extensionOf(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Returns the checked form rather than the input. Renames and moves both use this form for the
// renamedTo map, so their keys agree.
std::string confined(const std::string& path)
{
    const std::optional<std::string> checked = formats::confinedRelativePath(path);
    if (!checked)
        throw pathOutsideFolderError(path);
    return *checked;
}

// The status is that of the entry itself, so a link is no file here, and renames and moves pass it
// over.
bool isFile(const std::optional<fs::path>& found)
{
    return found && fs::is_regular_file(fs::symlink_status(*found));
}

bool isFolder(const std::optional<fs::path>& found)
{
    return found && fs::is_directory(fs::symlink_status(*found));
}

} // namespace

std::vector<std::string> applyPendingKstEdits(const fs::path& target, const Pa5xPending& pending,
                                              const std::map<std::string, formats::SharedBytes>& kstEdits,
                                              bool kstAOpen)
{
    std::vector<std::string> notes;
    // Kept as pathKey values, so a staged file stays out even when its removal was recorded in
    // another letter case.
    std::set<std::string> removed;
    for (const std::string& path : pending.removedNames)
        removed.insert(formats::pathKey(path));
    auto isRemoved = [&](const std::string& path) { return removed.contains(formats::pathKey(path)); };

    if (kstAOpen) {
        // 1. What other screens changed in KST A.
        for (const auto& [path, bytes] : kstEdits)
            if (!isRemoved(path))
                writeFileReplacing(spellingOnDisk(target, confined(path)), bytes);

        // 2. New element names; a path keeps its new place for the moves.
        std::map<std::string, std::string> renamedTo;
        for (const auto& [rawPath, newName] : pending.elementRenames) {
            const std::string path = confined(rawPath);
            const std::optional<fs::path> file = findIgnoringCase(target, path);
            // A rename whose file is not in the target is passed over without a note.
            if (!isFile(file))
                continue;
            const SplitPath old = splitPath(path);
            const bool style = formats::pathKey(extensionOf(old.name)) == ".STG";
            formats::SharedBytes bytes = formats::readFileBytes(*file);
            // A style also has its bytes passed through renameKstStyle; other kinds keep their
            // content and change only the file name.
            if (style)
                bytes = formats::SharedBytes(formats::renameKstStyle(bytes, newName));
            // The slot stays with the style: "003 Rock.STG" renamed to "Ballad" becomes "003
            // Ballad.STG".
            const std::string prefix = style && hasSlotPrefix(old.name) ? old.name.substr(0, 4) : std::string();
            const std::string newFile = prefix + convert::cleanFileName(newName) + extensionOf(old.name);
            if (!isSingleFolderName(newFile))
                throw pathOutsideFolderError(joined(old.folder, newFile));
            const std::string newPath = joined(old.folder, newFile);
            // When only letter case changes, the lookup below would find the file itself and call
            // the name taken, so this case is let through first.
            const bool sameName = formats::pathKey(newFile) == formats::pathKey(old.name);
            if (sameName || !findIgnoringCase(target, newPath)) {
                const fs::path destination = file->parent_path() / newFile;
                // The old file goes before the new one is written: where the disk ignores letter
                // case both names can mean one file, and removing it afterwards would delete the
                // result. The bytes were read above.
                fs::remove(*file);
                writeFileReplacing(destination, bytes);
                renamedTo[path] = newPath;
            }
            else {
                notes.push_back(newPath + std::string(kNotRenamedNote));
            }
        }

        // 3. Files that page operations rewrote.
        for (const auto& [path, bytes] : pending.stagedFiles)
            if (!isRemoved(path))
                writeFileReplacing(spellingOnDisk(target, confined(path)), bytes);

        // 4. Moves, each finding its file where a rename put it.
        for (const PendingMove& move : pending.pendingMoves) {
            if (isRemoved(move.file))
                continue;
            const std::string path = confined(move.file);
            const auto renamed = renamedTo.find(path);
            // A move is recorded under the path from before the rename. If "STYLE/A/003 Rock.STG"
            // became "STYLE/A/003 Ballad.STG", the map leads from the first to the second.
            const std::string current = renamed != renamedTo.end() ? renamed->second : path;
            const std::optional<fs::path> file = findIgnoringCase(target, current);
            if (!isFile(file))
                continue;
            if (!isSingleFolderName(move.folder))
                throw pathOutsideFolderError(move.folder);
            const std::string kindFolder = path.substr(0, path.find('/'));
            std::string name = splitPath(current).name;
            // The old prefix comes off before the new one goes on: "003 Rock.STG" moved to slot 12
            // becomes "012 Rock.STG", not "012 003 Rock.STG". Other kinds keep their name, and
            // their slot is not used.
            if (formats::pathKey(kindFolder) == "STYLE")
                name = withSlotPrefix(move.slot, withoutSlotPrefix(name));
            const std::string destination = kindFolder + "/" + move.folder + "/" + name;
            // Must come before the taken test, which would find the file itself and add a note for
            // a move that changes nothing.
            if (formats::pathKey(destination) == formats::pathKey(current))
                continue;
            if (findIgnoringCase(target, destination)) {
                notes.push_back(destination + std::string(kNotMovedNote));
                continue;
            }
            const fs::path to = spellingOnDisk(target, destination);
            // fs::rename does not create folders, so the bank folder has to exist first.
            fs::create_directories(to.parent_path());
            fs::rename(*file, to);
        }
    }

    // 5. Folder renames. A taken name is not an error, but the user hears of it: the save would otherwise report
    // success for a folder that kept its old name.
    for (const auto& [key, newName] : pending.folderRenames) {
        // The key is a kind name, a bar and the folder name. It is split at the first bar; a key
        // without one, or with an unknown kind, is skipped.
        const std::size_t bar = key.find('|');
        const std::optional<merge::SetElementKind> kind =
            bar == std::string::npos ? std::nullopt : merge::setElementKindFromName(key.substr(0, bar));
        if (!kind)
            continue;
        const std::string oldName = key.substr(bar + 1);
        if (!isSingleFolderName(oldName) || !isSingleFolderName(newName))
            throw pathOutsideFolderError(oldName + " → " + newName);
        const std::string kindFolder(merge::setElementFolder(*kind));
        const std::optional<fs::path> folder = findIgnoringCase(target, kindFolder + "/" + oldName);
        if (!isFolder(folder))
            continue;
        // As with files, a change of letter case alone would otherwise collide with the folder's
        // own entry.
        const bool caseOnly = formats::pathKey(oldName) == formats::pathKey(newName);
        if (!caseOnly && findIgnoringCase(target, kindFolder + "/" + newName)) {
            notes.push_back(kindFolder + "/" + newName + std::string(kNotRenamedNote));
            continue;
        }
        fs::rename(*folder, folder->parent_path() / newName);
    }

    // 6. New folders, under the name they were given before the save.
    for (const std::string& key : pending.createdFolders) {
        const std::size_t bar = key.find('|');
        const std::optional<merge::SetElementKind> kind =
            bar == std::string::npos ? std::nullopt : merge::setElementKindFromName(key.substr(0, bar));
        if (!kind)
            continue;
        // A folder created and then renamed before the save has its new name in folderRenames
        // under the same key. Step 5 passes over a folder that is not on disk yet, so the new name
        // is applied here.
        const auto renamed = pending.folderRenames.find(key);
        const std::string name = renamed != pending.folderRenames.end() ? renamed->second : key.substr(bar + 1);
        if (!isSingleFolderName(name))
            throw pathOutsideFolderError(name);
        // An existing folder is no error for create_directories, and spellingOnDisk leads to it
        // even when its letter case differs, so no twin appears.
        fs::create_directories(spellingOnDisk(target, std::string(merge::setElementFolder(*kind)) + "/" + name));
    }
    return notes;
}

} // namespace brovane::merge_screens

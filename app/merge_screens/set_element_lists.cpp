/*
 * Builds the grouped element lists of a Pa4X set and of a KST folder, and collects the files of a
 * kind that could not be read. listPa4xElements picks the source by kind: parsed style banks, bank
 * files, the resource index or plain file paths. Pad and Keyboard Set banks go through
 * entryBankItems both for listing and for the unread report, so both judge a file by the same
 * reader. Paths are compared through formats::pathKey, and bytes staged in the document take
 * precedence over the file on disk.
 */
#include "app/merge_screens/set_element_lists.h"

#include "app/shell/user_error.h"

#include "app/formats/bank_file_reads.h"
#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_folder.h"
#include "app/merge/pad_banks.h"
#include "app/merge/style_bank_ops.h"

#include <stdexcept>

#include <algorithm>
#include <map>
#include <system_error>

namespace brovane::merge_screens {

namespace fs = std::filesystem;

namespace {

// Style banks show at least this many slots, more when an item lies beyond.
constexpr int kPa4xBankSlots = 48;
// Pad and Keyboard Set banks show at least 128 slots, more when an entry lies beyond.
constexpr int kEntryBankSlots = 128;

// The top folder of a path in key form, with either slash accepted: "Pad/x" gives "PAD". A path
// without a slash has no folder and gets the key of an empty text, so it matches none of the named
// folders.
std::string firstComponentKey(const std::string& path)
{
    const auto cut = path.find_first_of("/\\");
    return formats::pathKey(cut == std::string::npos ? std::string() : path.substr(0, cut));
}

// Every file of the document, staged ones included, once each in the set's own spelling, in path order.
std::vector<std::string> documentFiles(const formats::SetDocument& document)
{
    // emplace keeps the first spelling it meets. The set's own list is entered before the staged
    // files, so a staged "pad/x" does not replace a listed "PAD/x".
    std::map<std::string, std::string> byKey;
    for (const formats::SetFileRef& file : document.files)
        byKey.emplace(formats::pathKey(file.relativePath), file.relativePath);
    for (const auto& staged : document.fileBytes)
        byKey.emplace(formats::pathKey(staged.first), staged.first);
    std::vector<std::string> paths;
    for (auto& entry : byKey)
        paths.push_back(std::move(entry.second));
    // The map is ordered by key, while callers expect the order of the spelled paths.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Tells a file of the set's own list from one that is only staged; entryBankOf handles their
// errors differently.
bool isListedFile(const formats::SetDocument& document, const std::string& path)
{
    const std::string key = formats::pathKey(path);
    return std::any_of(document.files.begin(), document.files.end(),
                       [&key](const formats::SetFileRef& file) { return formats::pathKey(file.relativePath) == key; });
}

// The items of a Pad or Keyboard Set bank: of a staged file its bytes' container; of a file on disk its directory
// alone, read no further than the directory and the chunk heads after it (the listing needs the names and slots).
// Throws the readers' errors, SetFileTooLarge for a file past what its kind holds.
std::vector<formats::KorfItem> entryBankItems(const formats::SetDocument& document, const std::string& path)
{
    const std::string key = formats::pathKey(path);
    for (const auto& [staged, bytes] : document.fileBytes)
        if (formats::pathKey(staged) == key)
            return formats::readKorfContainer(bytes).items;
    // A document without a folder, or a path that cannot be confined to it, ends in the error
    // below before anything is opened.
    const auto confined = formats::confinedRelativePath(path);
    if (!document.path || !confined)
        throw shell::UserError("Skedari {p} nuk ndodhet brenda setit.", {{"p", path}});
    const formats::KorfDirectory directory = formats::readKorfDirectoryOfFile(*document.path / *confined);
    // One item per slot byte, slots ascending, entries in stored order, as the container groups them.
    std::map<int, formats::KorfItem> bySlot;
    // Records that share a slot byte gather in one item, and their entry data stays empty. Slots
    // 3, 0, 3 in the directory give slot 0 with one entry, then slot 3 with two.
    for (const formats::SharedBytes& record : directory.records)
        bySlot[formats::korfRecordSlot(record.view())].entries.push_back(formats::KorfEntry{record, {}});
    std::vector<formats::KorfItem> items;
    for (auto& [slot, item] : bySlot)
        items.push_back(std::move(item));
    return items;
}

// The bank of a Pad or Keyboard Set file, or none when it cannot be read or listed. A file of the set's list that
// fails in any way is left out; a staged file that is no bank is left out, while other errors of it reach the caller.
std::optional<std::vector<formats::KorfItem>> entryBankOf(const formats::SetDocument& document, const std::string& path)
{
    try {
        return entryBankItems(document, path);
    }
    catch (const formats::KorgFormatException&) {
        // This handler stands ahead of the general one so that a staged file that is no bank is
        // dropped and not rethrown.
        return std::nullopt;
    }
    catch (const std::exception&) {
        if (!isListedFile(document, path))
            throw;
        return std::nullopt;
    }
}

// Makes one group per readable bank in the named folders, then one per added bank that is not
// listed yet. The folders must be given in key form, as "PAD", since they are compared with
// firstComponentKey. The flag is set only on groups that come from files.
std::vector<SoundListItem> entryBanks(const formats::SetDocument& document, const std::vector<std::string>& folders,
                                      SetElementKind kind, bool flag, const std::vector<std::string>& emptyBanks)
{
    std::map<std::string, SoundListItem> groups;
    std::set<std::string> listedPaths;
    auto place = [&groups](SoundListItem group, const std::string& path) {
        // Two folders may hold banks of one name; the label tells them apart by path then.
        const std::string label = groups.contains(group.label) ? path : group.label;
        // Rows carry the label of their group, so both change together. With "KEYBOARDSET/X"
        // placed first, the bank "PERFORM/X" finds the label taken and is labelled with its whole
        // path.
        group.label = label;
        for (ElementListItem& row : group.items)
            row.group = label;
        groups.emplace(label, std::move(group));
    };
    for (const std::string& path : documentFiles(document)) {
        const std::string folder = firstComponentKey(path);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            continue;
        const std::optional<std::vector<formats::KorfItem>> items = entryBankOf(document, path);
        if (!items)
            continue;
        SoundListItem group;
        group.label = merge::pathBaseName(path);
        group.file = path;
        group.flag = flag;
        // Starts at -1 so that a bank without entries gives highest + 1 = 0 and falls back to the
        // minimum slot count.
        int highest = -1;
        for (const formats::KorfItem& item : *items) {
            // The name below is taken from the first entry, which an empty item does not have.
            if (item.entries.empty())
                continue;
            ElementListItem row;
            row.group = group.label;
            row.slot = item.slot();
            // One row per slot: further entries in the same slot get no row of their own.
            row.name = formats::korfEntryName(item.entries.front().record);
            row.file = path;
            row.explicitKind = kind;
            highest = std::max(highest, row.slot);
            group.items.push_back(std::move(row));
        }
        // Slots count from 0, so a highest slot of 130 needs 131 places, while a highest slot of 5
        // still shows 128.
        group.slotCount = std::max(kEntryBankSlots, highest + 1);
        listedPaths.insert(formats::pathKey(path));
        place(std::move(group), path);
    }
    // Banks added on the page and not filled yet: empty, and they take no new name until they hold something.
    for (const std::string& path : emptyBanks) {
        // The insert fails for a bank listed above and for a path that occurs twice in emptyBanks,
        // so neither is shown again.
        if (!listedPaths.insert(formats::pathKey(path)).second)
            continue;
        SoundListItem group;
        group.label = merge::pathBaseName(path);
        group.file = path;
        group.slotCount = kEntryBankSlots;
        place(std::move(group), path);
    }
    // Groups come out in label order, not in the order their files were read.
    std::vector<SoundListItem> out;
    for (auto& entry : groups)
        out.push_back(std::move(entry.second));
    return out;
}

// True for "USER", one or more digits and ".STY", in any letter case: "user01.sty" is, "USER.STY"
// and "USERA.STY" are not.
bool isNumberedUserStyleBank(const std::string& key)
{
    const std::string upper = formats::pathKey(key);
    if (!upper.starts_with("USER") || !upper.ends_with(".STY"))
        return false;
    // The prefix and the ending cannot overlap, so the length is at least 8 and the subtraction
    // does not wrap. "USER01.STY" has 10 characters, which leaves the 2 digits.
    const std::string digits = upper.substr(4, upper.size() - 8);
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// Rows are added in a fixed order: the extra files, the files on disk, then the pending elements.
// Without a KST folder the disk part is skipped and the other two still show.
std::vector<SoundListItem> listFolderElements(const std::optional<fs::path>& kstFolder, const std::string& folderName,
                                              const std::vector<ElementListItem>& pending,
                                              const std::vector<std::string>& extraFiles)
{
    merge::ElementGroups groups(folderName);
    const std::string folderKey = formats::pathKey(folderName);
    for (const std::string& file : extraFiles)
        if (firstComponentKey(file) == folderKey)
            groups.addFolderFileRow(file);
    if (kstFolder) {
        // Paths are collected first and turned into rows only after the walk, so an error halfway
        // leaves out the disk part as a whole instead of showing some of it.
        std::vector<std::string> found;
        try {
            for (const fs::directory_entry& top : fs::directory_iterator(*kstFolder)) {
                // The top level is searched by key rather than opened by name, so the folder is
                // found whatever its letter case, even on a case-sensitive file system. A link in
                // its place is passed over.
                if (formats::pathKey(top.path().filename().string()) != folderKey || !top.is_directory() ||
                    top.is_symlink())
                    continue;
                const std::string spelled = top.path().filename().string();
                // Links are not followed: recursive_directory_iterator stays out of linked folders by default.
                for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top.path())) {
                    if (entry.is_symlink() || !entry.is_regular_file())
                        continue;
                    // Keeps the folder's spelling on disk and uses forward slashes on every
                    // platform.
                    found.push_back(spelled + "/" + entry.path().lexically_relative(top.path()).generic_string());
                }
            }
        }
        catch (const fs::filesystem_error&) {
            found.clear();
        }
        // Directory iteration has no defined order; sorting keeps the rows the same from one
        // listing to the next.
        std::sort(found.begin(), found.end());
        for (const std::string& file : found)
            groups.addFolderFileRow(file);
    }
    for (const ElementListItem& source : pending) {
        ElementListItem row;
        row.group = folderName;
        // Pending rows continue after those already in the group: with three rows there, the next
        // two get slots 3 and 4.
        row.slot = static_cast<int>(groups.rowCount(folderName));
        row.name = source.name;
        row.file = source.file;
        row.pending = true;
        row.explicitKind = source.explicitKind;
        groups.addRow(std::move(row));
    }
    return groups.finish(128, false);
}

// Hands listFolderElements to the merge code without extra files. The function captures nothing,
// so it can be kept for as long as needed.
merge::FolderElementLister kstFolderLister()
{
    return [](const std::optional<fs::path>& folder, const std::string& name,
              const std::vector<ElementListItem>& pending) { return listFolderElements(folder, name, pending); };
}

std::vector<SoundListItem> listPa4xElements(SetElementKind kind, const formats::SetDocument& document,
                                            const merge::ResourceIndexPtr& index,
                                            const std::vector<std::string>& extraBanks)
{
    // extraBanks matters only for Keyboard Sets and sounds, and index only for sounds,
    // multisamples and PCM; the other kinds are listed from the document alone.
    switch (kind) {
    case SetElementKind::style: {
        std::vector<SoundListItem> groups;
        // Style banks keep the document's order, unlike the Pad and Keyboard Set groups, which are
        // sorted by label.
        for (const formats::StyleBank& bank : document.banks) {
            SoundListItem group;
            group.label = bank.key;
            group.file = document.bankPath(bank);
            group.flag = !isNumberedUserStyleBank(bank.key);
            int highest = -1;
            for (const formats::KorfItem& item : bank.file.items) {
                ElementListItem row;
                row.group = bank.key;
                row.slot = item.slot();
                row.name = merge::styleName(item);
                row.file = group.file;
                // The row carries the style itself, not just its name and file.
                row.pa4xStyle = item;
                highest = std::max(highest, row.slot);
                group.items.push_back(std::move(row));
            }
            // A highest slot of 47 or less shows 48 slots; a highest slot of 50 shows 51.
            group.slotCount = std::max(kPa4xBankSlots, highest + 1);
            groups.push_back(std::move(group));
        }
        return groups;
    }
    case SetElementKind::pad:
        return entryBanks(document, {"PAD"}, kind, false, {});
    case SetElementKind::keyboardSet:
        // Keyboard Sets may lie in either folder, and both are merged into one list.
        return entryBanks(document, {"KEYBOARDSET", "PERFORM"}, kind, true, extraBanks);
    case SetElementKind::sound:
        return merge::listSounds(index, {}, extraBanks);
    case SetElementKind::multisample:
    case SetElementKind::pcm:
        return merge::listResourceElements(kind, index);
    default: {
        // Compared directly with a path key below, so a kind handled here needs its folder name in
        // key form.
        const std::string folder(merge::setElementFolder(kind));
        merge::ElementGroups groups(folder);
        for (const std::string& path : documentFiles(document))
            if (firstComponentKey(path) == folder)
                groups.addFolderFileRow(path);
        std::vector<SoundListItem> out = groups.finish(128, false);
        // The rows were built from paths alone, so the kind is filled in afterwards.
        for (SoundListItem& group : out)
            for (ElementListItem& row : group.items)
                row.explicitKind = kind;
        return out;
    }
    }
}

namespace {

// The index's warnings for its unread files of one extension: "<path>: <message>; u anashkalua".
std::vector<formats::UnreadFile> unreadResourceFiles(const merge::ResourceIndex& index, std::string_view extension)
{
    constexpr std::string_view kSkipped = "; u anashkalua";
    std::vector<formats::UnreadFile> unread;
    for (const std::string& path : index.unreadPaths()) {
        // The extension has to be passed in upper case, as pathKey gives it.
        if (!formats::pathKey(path).ends_with(extension))
            continue;
        std::string message;
        // A warning belongs to the file when it begins with the path and ": ". From "x.KMP: bad
        // size; u anashkalua" the message "bad size" is left. With several matches the last one
        // counts; with none the file is still reported, with an empty message.
        for (const std::string& warning : index.warnings)
            if (warning.starts_with(path + ": ")) {
                message = warning.substr(path.size() + 2);
                if (message.ends_with(kSkipped))
                    message.resize(message.size() - kSkipped.size());
            }
        unread.push_back(formats::UnreadFile{path, message, std::nullopt});
    }
    return unread;
}

// Staged bytes decide alone when there are any; the file on disk is then not looked at.
bool isEmptyFile(const formats::SetDocument& document, const std::string& path)
{
    const std::string key = formats::pathKey(path);
    for (const auto& [staged, bytes] : document.fileBytes)
        if (formats::pathKey(staged) == key)
            return bytes.size() == 0;
    const auto confined = formats::confinedRelativePath(path);
    std::error_code error;
    // With an error code file_size does not throw. A file that is missing or cannot be measured
    // counts as not empty, so it goes on to the reader.
    return document.path && confined && fs::file_size(*document.path / *confined, error) == 0 && !error;
}

// Reads each bank again just to see whether it fails and drops the items. It names the banks that
// entryBankOf leaves out without a word.
std::vector<formats::UnreadFile> unreadEntryBanks(const formats::SetDocument& document,
                                                  const std::vector<std::string>& folders)
{
    std::vector<formats::UnreadFile> unread;
    for (const std::string& path : documentFiles(document)) {
        if (std::find(folders.begin(), folders.end(), firstComponentKey(path)) == folders.end())
            continue;
        if (isEmptyFile(document, path))
            continue; // nothing there to be damaged
        try {
            (void)entryBankItems(document, path);
        }
        catch (const std::filesystem::filesystem_error&) {
            // Gone or unreadable since the set was read: nothing to say about its content.
        }
        catch (const std::exception& error) {
            // Must follow the filesystem_error handler, whose type is derived from std::exception;
            // placed first, this one would also report files that have merely gone.
            unread.push_back(formats::UnreadFile{path, error.what(), std::nullopt});
        }
    }
    return unread;
}

} // namespace

// Any of the three pointers may be null; a kind whose source is missing gives an empty list.
std::vector<formats::UnreadFile> unreadFilesOfKind(SetElementKind kind, const formats::SetDocument* document,
                                                   const formats::KstDocument* kst, const merge::ResourceIndex* index)
{
    switch (kind) {
    case SetElementKind::style:
        // A KST style that did not read keeps its row, marked, in the list.
        return document ? formats::unreadFilesOf(*document) : std::vector<formats::UnreadFile>{};
    case SetElementKind::sound:
        return index ? unreadResourceFiles(*index, ".PCG") : std::vector<formats::UnreadFile>{};
    case SetElementKind::multisample:
        return index ? unreadResourceFiles(*index, ".KMP") : std::vector<formats::UnreadFile>{};
    case SetElementKind::pcm:
        return index ? unreadResourceFiles(*index, ".PCM") : std::vector<formats::UnreadFile>{};
    case SetElementKind::pad:
    case SetElementKind::keyboardSet: {
        // A document takes precedence: when one is given, the KST is not consulted for these
        // kinds.
        if (document)
            return unreadEntryBanks(*document, kind == SetElementKind::pad
                                                   ? std::vector<std::string>{"PAD"}
                                                   : std::vector<std::string>{"KEYBOARDSET", "PERFORM"});
        std::vector<formats::UnreadFile> unread;
        // The errors were stored with the KST's file references, so no file is opened here.
        if (kst)
            for (const formats::KstFileRef& ref : kind == SetElementKind::pad ? kst->padFiles : kst->keyboardSetFiles)
                if (ref.error)
                    unread.push_back(formats::UnreadFile{ref.relativePath, *ref.error, std::nullopt});
        return unread;
    }
    // The remaining kinds are listed by path, without reading their content, so there is no failed
    // read to report.
    default:
        return {};
    }
}

} // namespace brovane::merge_screens

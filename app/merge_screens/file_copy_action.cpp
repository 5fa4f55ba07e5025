#include "app/merge_screens/file_copy_action.h"

#include "app/convert/keyboard_set_sounds.h"
#include "app/formats/bank_tables.h"
#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/oc31.h"
#include "app/formats/set_folder.h"
#include "app/merge/element_copy.h"
#include "app/merge/pad_content.h"
#include "app/merge/sound_copy.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <set>
#include <variant>

namespace brovane::merge_screens {

namespace {

using merge::ElementListItem;
using merge::SetElementKind;

std::vector<std::string> distinctFiles(const std::vector<ElementListItem>& rows)
{
    std::vector<std::string> files;
    for (const ElementListItem& row : rows)
        if (row.file && std::find(files.begin(), files.end(), *row.file) == files.end())
            files.push_back(*row.file);
    return files;
}

// SET B's staged bytes of a file, else the file on disk among those its reader listed; none when it has neither.
std::optional<formats::SharedBytes> fileOfB(const formats::SetDocument& setB, const std::string& path)
{
    const std::string key = formats::pathKey(path);
    for (const auto& [staged, bytes] : setB.fileBytes)
        if (formats::pathKey(staged) == key)
            return bytes;
    if (!setB.path)
        return std::nullopt;
    for (const formats::SetFileRef& file : setB.files)
        if (formats::pathKey(file.relativePath) == key)
            return formats::readFileBytes(*setB.path / file.relativePath);
    return std::nullopt;
}

bool setAHolds(const formats::SetDocument& setA, const std::string& path)
{
    const std::string key = formats::pathKey(path);
    for (const auto& staged : setA.fileBytes)
        if (formats::pathKey(staged.first) == key)
            return true;
    return std::any_of(setA.files.begin(), setA.files.end(),
                       [&key](const formats::SetFileRef& file) { return formats::pathKey(file.relativePath) == key; });
}

// The stored data of an entry: the bytes after its chunk head, decoded when they are an OC31 block.
formats::ByteVector entryData(const formats::KorfEntry& entry)
{
    return formats::chunkPayload(entry);
}

std::string copiedText(bool replaced)
{
    return shell::translate(replaced ? "U kopjua skedari i plotë dhe zëvendësoi bankën me të njëjtin emër te seti në "
                                       "të djathtë. Zhbëj me Undo."
                                     : "U kopjua skedari i plotë i bankës te seti në të djathtë.");
}

} // namespace

std::vector<std::array<int, 2>> userSoundsOfCopiedFiles(const merge::MergeWorkspace& workspace, SetElementKind kind,
                                                        const std::vector<ElementListItem>& rows)
{
    const auto& setB = workspace.setB().document;
    const merge::ResourceIndexPtr& indexB = workspace.setB().index;
    if (!setB || !indexB || (kind != SetElementKind::pad && kind != SetElementKind::keyboardSet))
        return {};
    std::set<formats::SoundAddress> called;
    for (const std::string& path : distinctFiles(rows)) {
        std::optional<formats::SharedBytes> bytes;
        try {
            bytes = fileOfB(*setB, path);
        }
        catch (const std::exception&) {
            continue;
        }
        if (!bytes)
            continue;
        formats::KorfListing listing;
        try {
            listing = formats::readKorfListing(*bytes);
        }
        catch (const formats::KorgFormatException&) {
            continue;
        }
        for (const formats::KorfEntry& entry : listing.entries) {
            try {
                if (kind == SetElementKind::pad) {
                    const int slot = formats::korfRecordSlot(entry.record.view());
                    const bool chosen = std::any_of(rows.begin(), rows.end(), [&](const ElementListItem& row) {
                        return row.file == path && row.slot == slot;
                    });
                    if (!chosen)
                        continue;
                    if (const auto content = merge::padContentOfPa4xPad(entry); content && content->sound)
                        called.insert(*content->sound);
                }
                else {
                    for (const formats::SoundAddress& sound : convert::keyboardSetSounds(entryData(entry)))
                        called.insert(sound);
                }
            }
            catch (const formats::KorgFormatException&) {
                // An entry that does not read calls nothing we can follow.
            }
        }
    }
    std::vector<std::array<int, 2>> kept;
    for (const formats::SoundEntry& sound : indexB->sounds) {
        const auto address = formats::userSoundAddress(sound.bank(), sound.slot());
        if (address && called.count(*address) != 0)
            kept.push_back({sound.bank(), sound.slot()});
    }
    return kept;
}

std::optional<std::string> copyUserSoundsOfCopiedFiles(merge::MergeWorkspace& workspace, SetElementKind kind,
                                                       const std::vector<ElementListItem>& rows)
{
    const auto kept = userSoundsOfCopiedFiles(workspace, kind, rows);
    if (kept.empty())
        return std::nullopt;
    return merge::copySoundsFromB(workspace, kept);
}

std::optional<formats::ByteVector>
remapKeyboardSetBank(const formats::SharedBytes& bank,
                     const std::map<formats::SoundAddress, formats::SoundAddress>& changes, const std::string& fileName)
{
    if (changes.empty())
        return std::nullopt;
    formats::KorfContainer container = formats::readKorfContainer(bank);
    // (item, entry) -> the four calls the rewritten entry must read back.
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::array<formats::SoundAddress, 4>>> rewritten;
    for (std::size_t i = 0; i < container.items.size(); ++i) {
        formats::KorfItem& item = container.items[i];
        for (std::size_t e = 0; e < item.entries.size(); ++e) {
            const std::string place = fileName + "/" + std::to_string(item.slot() + 1);
            formats::ByteVector payload = entryData(item.entries[e]);
            std::array<formats::SoundAddress, 4> expected{};
            try {
                expected = convert::keyboardSetSounds(payload);
                if (convert::remapKeyboardSetSounds(payload, changes) == 0)
                    continue;
            }
            catch (const formats::KorgFormatException& error) {
                throw formats::KorgFormatException(place + ": " + error.message());
            }
            for (formats::SoundAddress& sound : expected)
                if (const auto moved = changes.find(sound); moved != changes.end())
                    sound = moved->second;
            item.entries[e] = item.entries[e].withPayload(payload);
            rewritten.push_back({{i, e}, expected});
        }
    }
    if (rewritten.empty())
        return std::nullopt;
    formats::ByteVector encoded = container.encode();
    const formats::KorfContainer reread = formats::readKorfContainer(formats::SharedBytes(encoded));
    for (const auto& [where, expected] : rewritten) {
        const formats::KorfItem* item = where.first < reread.items.size() ? &reread.items[where.first] : nullptr;
        const bool found = item && where.second < item->entries.size() &&
                           convert::keyboardSetSounds(entryData(item->entries[where.second])) == expected;
        if (!found)
            throw formats::KorgFormatException("Verifikimi i " + fileName + "/" +
                                               std::to_string(container.items[where.first].slot() + 1) + " dështoi");
    }
    return encoded;
}

std::string copyFilesFromB(merge::MergeWorkspace& workspace, SetElementKind kind,
                           const std::vector<ElementListItem>& rows)
{
    const auto& setA = workspace.setA().document;
    const auto& setB = workspace.setB().document;
    if (!setA || !setB || !setB->path)
        return shell::translate(merge::kOpenSourceSetText);
    const std::vector<std::string> files = distinctFiles(rows);
    bool replaced = false;
    for (const std::string& path : files)
        replaced = replaced || setAHolds(*setA, path);

    if (kind == SetElementKind::keyboardSet) {
        // The Sounds first: when they land at other numbers in SET A, the Keyboard Sets must call those.
        const auto addresses = userSoundsOfCopiedFiles(workspace, kind, rows);
        if (!addresses.empty()) {
            auto planned = merge::planSoundCopyFromB(workspace, addresses);
            if (const auto* plan = std::get_if<merge::SoundCopyPlan>(&planned)) {
                const auto soundFiles = merge::buildSoundCopyFiles(workspace, *plan);
                const auto changes = merge::soundAddressChanges(plan->resources);
                std::map<std::string, formats::SharedBytes> rewritten;
                for (const std::string& path : files) {
                    const auto bytes = fileOfB(*setB, path);
                    if (!bytes)
                        throw formats::SetFileError(std::string(formats::kMissingText), *setB->path / path);
                    const auto remapped = remapKeyboardSetBank(*bytes, changes, merge::pathBaseName(path));
                    rewritten[path] = remapped ? formats::SharedBytes(std::move(*remapped)) : *bytes;
                }
                if (!changes.empty()) {
                    // The rewritten files go in as one step that journals their bytes: a replay of a plain file
                    // copy would bring back the old calls.
                    std::string label = "Kopjo";
                    for (const std::string& path : files)
                        label += (label.size() > 5 ? ", " : " ") + merge::pathBaseName(path);
                    workspace.commitFiles(label, rewritten);
                }
                else {
                    for (const std::string& path : files)
                        if (auto text = merge::copyFileFromB(workspace, path))
                            return shell::translate(*text);
                }
                merge::commitSoundCopy(workspace, *plan, soundFiles, addresses);
                return copiedText(replaced);
            }
            // The Sounds cannot come: the files are copied as they are and the reason is shown, as for Pads.
            for (const std::string& path : files)
                if (auto text = merge::copyFileFromB(workspace, path))
                    return shell::translate(*text);
            return shell::translate(std::get<std::string>(planned));
        }
    }
    for (const std::string& path : files)
        if (auto text = merge::copyFileFromB(workspace, path))
            return shell::translate(*text);
    if (const auto text = copyUserSoundsOfCopiedFiles(workspace, kind, rows))
        return shell::translate(*text);
    return copiedText(replaced);
}

} // namespace brovane::merge_screens

#include "app/merge_screens/kst_element_copy.h"

#include "app/formats/bank_tables.h"
#include "app/formats/hashing.h"
#include "app/formats/midi_file.h"
#include "app/formats/safe_folder_save.h"
#include "app/formats/set_folder.h"
#include "app/merge/element_listing.h"
#include "app/merge/kst_pad_content.h"
#include "app/merge/kst_sounds_to_bring.h"
#include "app/merge/resource_apply.h"
#include "app/merge_screens/kst_folder_paths.h"
#include "app/shell/text_helpers.h"

#include <set>
#include <stdexcept>

namespace brovane::merge_screens {

namespace fs = std::filesystem;
using formats::SharedBytes;
using formats::SoundAddress;

namespace {

std::string fileNameOf(std::string_view relativePath)
{
    const std::size_t slash = relativePath.rfind('/');
    return std::string(slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1));
}

std::string firstComponent(std::string_view relativePath)
{
    return std::string(relativePath.substr(0, relativePath.find('/')));
}

bool endsWithLower(std::string_view path, std::string_view extension)
{
    const std::string key = formats::pathKey(path);
    return key.ends_with(shell::upperAscii(extension));
}

SharedBytes readBelow(const fs::path& folder, std::string_view relativePath)
{
    return formats::readFileBytes(confinedJoin(folder, relativePath));
}

SharedBytes remapped(const SharedBytes& bytes, const std::map<SoundAddress, SoundAddress>& map)
{
    if (map.empty())
        return bytes;
    return formats::SharedBytes(remapKstSoundSelects(formats::parseKstArchive(bytes), map).encode());
}

// The target bank folder a request names for an element: one folder name, never a path.
std::string targetFolderName(const KstCopyRequest& request, const std::string& path)
{
    const auto found = request.targetFolders.find(path);
    if (found == request.targetFolders.end())
        return "User 01";
    if (!isSingleFolderName(found->second))
        throw pathOutsideFolderError(found->second);
    return found->second;
}

// Copies every file of KST A into the new target, leaving out the removed paths; links are not followed.
void copyKstA(const fs::path& kstA, formats::FolderWriter& writer, const std::set<std::string>& removedKeys)
{
    const formats::SetFolderListing listing = formats::listSetFolder(kstA);
    for (const std::string& path : listing.files.paths()) {
        if (removedKeys.contains(formats::pathKey(path)))
            continue;
        const fs::path source = confinedJoin(kstA, path);
        try {
            writer.copyFile(*formats::confinedRelativePath(path), source);
        }
        catch (const fs::filesystem_error& error) {
            throw fs::filesystem_error(error.what(), writer.root() / path, error.code());
        }
    }
}

// Writes a file below the target, in place of one that is there: the target is a folder of this save alone, which
// goes whole when the save fails, so no file needs a temporary sibling; every file is flushed once at the end.
void writeBelow(formats::FolderWriter& writer, const fs::path& path, formats::ByteView bytes)
{
    std::error_code ignored;
    if (fs::is_regular_file(fs::symlink_status(path, ignored)))
        fs::remove(path);
    writer.writeFile(path.lexically_relative(writer.root()).generic_string(), bytes);
}

} // namespace

merge::KstCopyReport copyElementsIntoKst(const KstCopyRequest& request)
{
    merge::KstCopyReport report;
    const fs::path& target = request.target;
    if (!request.append && findIgnoringCase(target.parent_path(), target.filename().string()))
        throw formats::SetFileError(std::string(kFolderExistsText), target);
    if (!request.append && !request.kstA)
        fs::create_directories(target);

    const bool fromKstA = !request.append && request.kstA.has_value();
    const merge::ResourceIndexPtr targetIndex = merge::readResourceIndexOfFolder(fromKstA ? *request.kstA : target);
    const merge::ResourceIndexPtr sourceIndex = merge::readResourceIndexOfFolder(request.source);

    std::vector<SharedBytes> styles;
    styles.reserve(request.stylePaths.size());
    for (const std::string& path : request.stylePaths) {
        const auto given = request.styleBytes.find(path);
        styles.push_back(given != request.styleBytes.end() ? given->second : readBelow(request.source, path));
    }
    std::vector<SharedBytes> keyboardSets;
    for (const std::string& path : request.otherPaths)
        if (endsWithLower(path, ".ksc"))
            keyboardSets.push_back(readBelow(request.source, path));
    const std::vector<const formats::SoundEntry*> bring =
        merge::soundsForAddresses(*sourceIndex, request.soundSlots, keyboardSets);

    const std::optional<merge::ResourcePlan> plan =
        merge::planKstStyleCopy(styles, sourceIndex, targetIndex, report, bring, request.soundRemap, request.playedOnly,
                                request.usedDrumSamplesOnly);
    if (!report.problems.empty())
        return report;

    std::set<std::string> removedKeys;
    for (const std::string& path : request.removedPaths) {
        if (!formats::confinedRelativePath(path))
            throw pathOutsideFolderError(path);
        removedKeys.insert(formats::pathKey(path));
    }
    fs::create_directories(target);
    formats::FolderWriter writer(target, {});
    if (fromKstA)
        copyKstA(*request.kstA, writer, removedKeys);
    for (const std::string& path : request.removedPaths)
        if (const std::optional<fs::path> found = findIgnoringCase(target, path);
            found && fs::is_regular_file(fs::symlink_status(*found)))
            fs::remove(*found);

    if (plan) {
        const merge::ResourceFiles files = merge::applyResourcePlan(
            targetIndex, *sourceIndex, *plan, merge::readerOfFolder(fromKstA ? *request.kstA : target),
            merge::readerOfFolder(request.source));
        for (const auto& [path, bytes] : files)
            writeBelow(writer, spellingOnDisk(target, path), bytes);
    }
    const std::map<SoundAddress, SoundAddress> addressMap = merge::bankSelectMap(plan ? &*plan : nullptr);

    // Styles: one set of used slot numbers per bank folder for the whole call.
    std::map<std::string, std::set<int>> usedByFolder;
    for (std::size_t i = 0; i < request.stylePaths.size(); ++i) {
        const std::string& path = request.stylePaths[i];
        const std::string folderName = targetFolderName(request, path);
        const fs::path folder = spellingOnDisk(target, "STYLE/" + folderName);
        const std::string folderKey = formats::pathKey(folderName);
        auto [used, first] = usedByFolder.try_emplace(folderKey);
        if (first && fs::is_directory(fs::symlink_status(folder)))
            for (const fs::directory_entry& entry : fs::directory_iterator(folder))
                used->second.insert(merge::leadingSlotNumber(entry.path().filename().string()));
        int slot = 0;
        if (const auto preferred = request.preferredSlots.find(path); preferred != request.preferredSlots.end() &&
                                                                      preferred->second >= 0 &&
                                                                      !used->second.contains(preferred->second))
            slot = preferred->second;
        while (used->second.contains(slot))
            ++slot;
        used->second.insert(slot);
        const std::string fileName = withSlotPrefix(slot, withoutSlotPrefix(fileNameOf(path)));
        writeBelow(writer, folder / fileName, remapped(styles[i], addressMap));
        report.written.push_back("STYLE/" + folder.filename().string() + "/" + fileName);
    }

    // Keyboard sets and Pads: never over a file the target has.
    for (const std::string& path : request.otherPaths) {
        const SharedBytes bytes = readBelow(request.source, path);
        const std::string destination =
            request.targetFolders.contains(path)
                ? firstComponent(path) + "/" + targetFolderName(request, path) + "/" + fileNameOf(path)
                : path;
        if (findIgnoringCase(target, destination)) {
            report.notes.push_back(destination + std::string(kNotOverwrittenNote));
            continue;
        }
        // Pads are remapped as keyboard sets are: a copied Pad must call its Sound where the Sound now lies.
        const bool remap = endsWithLower(path, ".ksc") || endsWithLower(path, ".pdc");
        writeBelow(writer, spellingOnDisk(target, destination), remap ? remapped(bytes, addressMap) : bytes);
        report.written.push_back(destination);
    }
    writer.flushFolders();
    return report;
}

void copyStylesToKstInBackground(shell::TaskRunner& runner, KstCopyRequest request,
                                 std::function<void(shell::TaskResult<KstCopyOutcome>)> finished)
{
    shell::runTask<KstCopyOutcome>(
        runner,
        [request = std::move(request)](const shell::ProgressReport&) {
            merge::KstCopyReport report = copyElementsIntoKst(request);
            return KstCopyOutcome{std::move(report.problems), std::move(report.notes)};
        },
        {}, std::move(finished));
}

formats::KstNode remapKstSoundSelects(const formats::KstNode& node, const std::map<SoundAddress, SoundAddress>& map)
{
    if (node.name == "Main.mid" && node.isLeaf() && !node.data.empty()) {
        try {
            const formats::MidiFile midi = formats::readMidiFile(node.data);
            const std::set<SoundAddress> selected = midi.soundAddresses();
            bool touched = false;
            for (const SoundAddress& address : selected)
                touched = touched || map.contains(address);
            if (!touched)
                return node;
            return node.withData(SharedBytes(formats::writeMidiFile(formats::remapMidiSoundSelects(midi, map))));
        }
        catch (const std::exception&) {
            return node;
        }
    }
    if (node.children.empty())
        return node;
    std::vector<formats::KstNode> children;
    children.reserve(node.children.size());
    for (const formats::KstNode& child : node.children)
        children.push_back(remapKstSoundSelects(child, map));
    return node.withChildren(std::move(children));
}

std::vector<std::pair<int, int>> soundsCalledByPads(const fs::path& sourceFolder,
                                                    const std::vector<std::string>& padPaths,
                                                    const merge::ResourceIndex& sourceIndex)
{
    std::set<SoundAddress> called;
    for (const std::string& path : padPaths) {
        try {
            if (const auto pad = merge::padContentOfKstPad(readBelow(sourceFolder, path)); pad && pad->sound)
                called.insert(*pad->sound);
        }
        catch (const std::exception&) {
            // A Pad that does not read calls nothing we could bring.
        }
    }
    std::vector<std::pair<int, int>> pairs;
    if (called.empty())
        return pairs;
    for (const formats::SoundEntry& sound : sourceIndex.sounds) {
        const formats::UserBank* bank = formats::pa4xBankSelect(sound.bank());
        if (bank != nullptr && called.contains(SoundAddress{bank->msb, bank->lsb, sound.slot()}))
            pairs.emplace_back(sound.bank(), sound.slot());
    }
    return pairs;
}

} // namespace brovane::merge_screens

#include "app/merge_screens/row_actions.h"

#include "app/convert/keyboard_set_sounds.h"
#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/set_document.h"
#include "app/formats/set_folder.h"
#include "app/formats/unread_files.h"
#include "app/merge/drum_kit_edit.h"
#include "app/merge/kst_pad_content.h"
#include "app/merge/set_relative_path.h"
#include "app/merge/set_sound_index.h"
#include "app/merge/style_marks.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/sound_usage_builders.h"
#include "app/merge_screens/style_user_sounds.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "app/synth_model/sound_font_file_name.h"

#include <memory>
#include <stdexcept>

namespace brovane::merge_screens {

namespace {

using merge::ElementListItem;

// The side a row's Sounds and files belong to: a row queued from the left still lives in the source set.
bool soundSide(bool leftSide, const ElementListItem& row)
{
    return leftSide || row.pending;
}

const formats::SetDocument* pa4xDocumentOf(MergeScreenState& page, bool leftSide)
{
    if (leftSide && page.crossSource().set())
        return page.crossSource().set().get();
    const auto& slot = leftSide ? page.workspace().setB() : page.workspace().setA();
    return slot.document.get();
}

std::shared_ptr<const formats::KstDocument> kstOf(MergeScreenState& page, bool leftSide)
{
    if (leftSide)
        return page.crossSource().kst() ? page.crossSource().kst() : page.ksts().b();
    return page.ksts().a();
}

formats::SharedBytes readBelow(const std::filesystem::path& folder, const std::string& relativePath)
{
    const std::optional<std::string> confined = formats::confinedRelativePath(relativePath);
    if (!confined)
        throw merge::stagedPathOutsideError(relativePath);
    return formats::readFileBytes(folder / *confined);
}

// A Pa4X bank of a side: its staged bytes, else the file below the set's folder (a missing file throws); none
// without a set or a folder.
std::optional<formats::SharedBytes> pa4xBankBytes(MergeScreenState& page, bool leftSide, const std::string& file)
{
    const formats::SetDocument* document = pa4xDocumentOf(page, leftSide);
    if (!document)
        return std::nullopt;
    const std::string key = formats::pathKey(file);
    for (const auto& [path, bytes] : document->fileBytes)
        if (formats::pathKey(path) == key)
            return bytes;
    for (const auto& [path, source] : document->fileSources)
        if (formats::pathKey(path) == key)
            return formats::readFileBytes(source);
    if (!document->path)
        return std::nullopt;
    return readBelow(*document->path, file);
}

// The first entry of a Pa4X row's bank at the row's slot; none without the bank or such an entry.
std::optional<formats::KorfEntry> pa4xEntryOfRow(MergeScreenState& page, bool leftSide, const ElementListItem& row)
{
    const auto bank = pa4xBankBytes(page, leftSide, *row.file);
    if (!bank)
        return std::nullopt;
    for (const formats::KorfEntry& entry : formats::readKorfListing(*bank).entries)
        if (formats::korfRecordSlot(entry.record) == row.slot)
            return entry;
    return std::nullopt;
}

// The KST folder a row's file lies below: the right KST, the left KST, or the folder a queued row came from.
std::optional<std::filesystem::path> kstFolderOf(MergeScreenState& page, bool leftSide, const ElementListItem& row)
{
    if (row.pending && !leftSide) {
        for (const PendingElementCopy& copy : page.pendingEdits().pending().pendingCopies)
            if (copy.row.file == row.file)
                return copy.sourceFolder;
        return std::nullopt;
    }
    const auto kst = kstOf(page, leftSide);
    if (!kst)
        return std::nullopt;
    return kst->path;
}

std::vector<std::string> usageLinesOf(MergeScreenState& page, bool leftSide, const formats::SoundEntry& sound)
{
    const auto graph = soundUsageFor(page, leftSide);
    return graph ? graph->usesOf(sound) : std::vector<std::string>{};
}

// What a player is opened on; none, with the status saying why, when the reader fails (`unreadable` with its error)
// or finds nothing (`missing`).
template <class Read>
auto readForPlayer(MergeScreenState& page, const Read& read, const char* unreadable, const std::string& missing)
    -> decltype(read())
{
    try {
        if (auto content = read())
            return content;
    }
    catch (const std::exception& e) {
        page.reportStatus(
            page.context().translate(unreadable, {{"e", shell::translatedUserError(page.context().translator, e)}}));
        return std::nullopt;
    }
    page.reportStatus(missing);
    return std::nullopt;
}

// SET A's USER Sounds again once a Pa4X player has closed (SET B's while there is no SET A).
void restoreSetSoundIndex(MergeScreenState& page)
{
    if (page.isPa4xPage())
        merge::anyResourceIndex(page.workspace());
}

} // namespace

std::optional<std::vector<std::string>> whereUsedLines(MergeScreenState& page, bool leftSide,
                                                       const ElementListItem& row)
{
    const auto graph = soundUsageFor(page, leftSide);
    const merge::ResourceIndexPtr index = page.resourceIndexFor(leftSide);
    if (!graph || !index)
        return std::nullopt;
    if (row.sound)
        return graph->usesOf(*row.sound);
    if (page.panes().kind() == merge::SetElementKind::pcm) {
        const std::string key = row.file ? formats::pathKey(*row.file) : std::string();
        for (const formats::PcmSampleRef& sample : index->samples)
            if (row.file && formats::pathKey(sample.path) == key &&
                formats::korfRecordSlot(sample.entry.record) == row.slot)
                return merge::describeDrumKitSamples(*graph, sample.idHex());
        return std::vector<std::string>{};
    }
    if (page.panes().kind() == merge::SetElementKind::multisample && index->kmpFile) {
        for (const formats::Multisample& multisample : index->kmpFile->multisamples)
            if (multisample.name() == row.name)
                return graph->describeUses(multisample);
    }
    return std::vector<std::string>{};
}

void showWhereUsed(MergeScreenState& page, bool leftSide, const ElementListItem& row)
{
    const auto hooks = page.services().rowHooks;
    if (!hooks || !hooks->usageDialog)
        return;
    const auto lines = whereUsedLines(page, leftSide, row);
    if (!lines)
        return;
    hooks->usageDialog(page.context().translate("Ku përdoret \"{n}\"", {{"n", row.name}}), *lines);
}

std::optional<convert::KeyboardSetPartSounds> readKeyboardSetSounds(MergeScreenState& page, bool leftSide,
                                                                    const ElementListItem& row)
{
    if (!row.file)
        return std::nullopt;
    if (page.isPa4xSide(leftSide)) {
        const auto entry = pa4xEntryOfRow(page, leftSide, row);
        if (!entry)
            return std::nullopt;
        const auto sounds = convert::keyboardSetSounds(formats::storedChunkPayload(*entry).view());
        return convert::KeyboardSetPartSounds{sounds[0], sounds[1], sounds[2], sounds[3]};
    }
    if (!leftSide && !row.pending) {
        // A write staged for the right KST wins over its file on disk, whatever separators its path was given with.
        const std::string key = formats::pathKey(*row.file);
        const auto& edits = page.workspace().kstEdits();
        if (const auto same = edits.find(*row.file); same != edits.end())
            return convert::kstKeyboardSetSoundsOfBytes(same->second.view());
        for (const auto& [path, bytes] : edits)
            if (formats::pathKey(path) == key)
                return convert::kstKeyboardSetSoundsOfBytes(bytes.view());
    }
    const auto folder = kstFolderOf(page, leftSide, row);
    if (!folder)
        return std::nullopt;
    return convert::kstKeyboardSetSoundsOfBytes(readBelow(*folder, *row.file).view());
}

std::optional<merge::PadContent> readPadContent(MergeScreenState& page, bool leftSide, const ElementListItem& row)
{
    if (!row.file)
        return std::nullopt;
    if (page.isPa4xSide(leftSide)) {
        const auto entry = pa4xEntryOfRow(page, leftSide, row);
        return entry ? merge::padContentOfPa4xPad(*entry) : std::nullopt;
    }
    const auto folder = kstFolderOf(page, leftSide, row);
    if (!folder)
        return std::nullopt;
    return merge::padContentOfKstPad(readBelow(*folder, *row.file).view());
}

void saveDrumKitEdit(MergeScreenState& page, const merge::ResourceIndexPtr& index, const formats::SoundEntry& drumKit,
                     formats::ByteView data)
{
    const std::string name = drumKit.name();
    try {
        if (!index)
            throw std::logic_error("Seti në të djathtë s'ka indeks burimesh");
        const auto bank = index->readFile(drumKit.path);
        if (!bank)
            throw std::runtime_error("Skedari " + drumKit.path + " mungon");
        formats::ByteVector rebuilt = merge::replaceDrumKitData(*bank, drumKit, data);
        page.renames().stageFile(drumKit.path, formats::SharedBytes(std::move(rebuilt)), "Drum Kit " + name);
    }
    catch (const std::exception& e) {
        page.reportStatus(page.context().translate(
            "Gabim: {e}", {{"e", clipLongText(shell::translatedUserError(page.context().translator, e))}}));
        return;
    }
    page.reportStatus(
        page.context().translate("Drum Kit \"{n}\" u ndryshua. Kalon te seti kur shtyp Save Set As.", {{"n", name}}));
}

void openSoundEditor(MergeScreenState& page, bool leftSide, const ElementListItem& row)
{
    const auto hooks = page.services().rowHooks;
    if (!hooks || !hooks->soundViewer || !row.sound)
        return;
    const bool fromLeft = soundSide(leftSide, row);
    const merge::ResourceIndexPtr index = page.resourceIndexFor(fromLeft);
    if (!index)
        return;
    RowActionHooks::SaveDrumKit save;
    if (!fromLeft) {
        // Only a Sound that is already in the right-hand set can be written back into it.
        const std::weak_ptr<MergeScreenState> alive = page.weak_from_this();
        save = [alive, index, sound = row.sound](formats::ByteVector data) {
            if (const auto state = alive.lock(); state && state->shown())
                saveDrumKitEdit(*state, index, *sound, data);
        };
    }
    const std::shared_ptr<const formats::SoundEntry> keep = row.sound;
    hooks->soundViewer(index, *keep, usageLinesOf(page, leftSide, *keep), std::move(save));
}

void playKeyboardSetWithMidiIn(MergeScreenState& page, bool leftSide, const ElementListItem& row)
{
    const auto hooks = page.services().rowHooks;
    if (!hooks || !hooks->keyboardSetPlayer)
        return;
    const auto sounds = readForPlayer(
        page, [&] { return readKeyboardSetSounds(page, leftSide, row); }, "Keyboard Set-i nuk u lexua: {e}",
        page.context().translate("Keyboard Set-i nuk u lexua: {e}", {{"e", row.name}}));
    if (!sounds)
        return;
    const bool side = soundSide(leftSide, row);
    // The viewer the player opens counts a Sound's uses as the row menu's does, on the set the Sound comes from.
    const std::weak_ptr<MergeScreenState> alive = page.weak_from_this();
    const RowActionHooks::UsageOf usageOf = [alive, side](const formats::SoundEntry& sound) {
        const auto state = alive.lock();
        return state ? usageLinesOf(*state, side, sound) : std::vector<std::string>{};
    };
    hooks->keyboardSetPlayer(row.name, *sounds, page.resourceIndexFor(side), page.isPa4xPage() ? "Pa4X" : "Pa5X",
                             usageOf);
}

void playPad(MergeScreenState& page, bool leftSide, const ElementListItem& row)
{
    const auto hooks = page.services().rowHooks;
    if (!hooks || !hooks->padPlayer)
        return;
    const auto content = readForPlayer(
        page, [&] { return readPadContent(page, leftSide, row); }, "Pad-i nuk u lexua: {e}",
        page.context().translate("Ky Pad s'ka nota për t'u dëgjuar."));
    if (!content)
        return;
    const merge::ResourceIndexPtr index = page.resourceIndexFor(soundSide(leftSide, row));
    if (page.isPa4xSide(leftSide))
        merge::publishSetSoundIndex(index);
    else
        merge::publishKstSoundIndex(index);
    hooks->padPlayer(row.name, *content);
    restoreSetSoundIndex(page);
}

void playStyle(MergeScreenState& page, bool leftSide, const ElementListItem& row)
{
    const auto hooks = page.services().rowHooks;
    if (!hooks)
        return;
    if (row.pa4xStyle) {
        if (!hooks->stylePlayer)
            return;
        const auto print = page.workspace().styleMarks().fingerprint(*row.pa4xStyle);
        if (!print || !print->style) {
            page.reportStatus(page.context().translate("\"{n}\" nuk lexohet: {e}",
                                                       {{"n", row.name}, {"e", print ? print->error : ""}}));
            return;
        }
        const merge::ResourceIndexPtr index = page.resourceIndexFor(leftSide);
        merge::publishSetSoundIndex(index);
        hooks->stylePlayer(
            {row.name, print->style, styleUserSoundLines(page.workspace(), *row.pa4xStyle, leftSide), index});
        merge::anyResourceIndex(page.workspace());
        return;
    }
    if (row.kstStyle && hooks->clipAudition) {
        merge::publishKstSoundIndex(page.resourceIndexFor(soundSide(leftSide, row)));
        hooks->clipAudition(row);
    }
}

void sendSoundToSynth(MergeScreenState& page, bool leftSide, const ElementListItem& row)
{
    const auto hooks = page.services().rowHooks;
    if (!hooks || !hooks->soundFontBuilder || !row.sound)
        return;
    const merge::ResourceIndexPtr index = page.resourceIndexFor(soundSide(leftSide, row));
    if (!index)
        return;
    std::string text;
    try {
        const std::optional<formats::SoundAddress> address = formats::userSoundAddress(*row.sound);
        const std::string fileName = synth_model::soundFontFileName(
            row.sound->name() + " " + (address ? std::to_string(address->msb) : std::string()) + "-" +
            (address ? std::to_string(address->lsb) : std::string()) + "-" +
            std::to_string(formats::korfRecordSlot(row.sound->entry.record)));
        const SoundFontCounts counts = hooks->soundFontBuilder(index, fileName, {*row.sound});
        text = counts.presets > 0
                   ? page.context().translate(
                         "{n} {n|tingull kaloi|tinguj kaluan} te Brovane Synth me emrin dhe numrin e organos.",
                         {{"n", std::to_string(counts.presets)}})
                   : page.context().translate("Ky Sound s'ka samples USER për t'u dërguar.");
    }
    catch (const std::exception& e) {
        text = shell::translatedUserError(page.context().translator, e);
    }
    if (page.shown())
        page.reportStatus(text);
}

} // namespace brovane::merge_screens

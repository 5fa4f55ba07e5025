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
#include "app/merge_screens/style_user_sounds.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "app/synth_model/sound_font_file_name.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace brovane::merge_screens {

namespace {

using merge::ElementListItem;

// The side a row's Sounds and files belong to: a row queued from the left still lives in the source set.
bool soundSide(bool leftSide, const ElementListItem& row)
{
    return leftSide || row.pending;
}

// What the readers of a side's rows look at: the sets of the workspace, the cross-model source, the KST sides and
// the queue of the right KST.
struct RowSources {
    const merge::MergeWorkspace& workspace;
    const CrossModelSource& cross;
    const KstSides& ksts;
    const PendingEdits& pending;
};

const formats::SetDocument* pa4xDocumentOf(const RowSources& sources, bool leftSide)
{
    if (leftSide && sources.cross.set())
        return sources.cross.set().get();
    const auto& slot = leftSide ? sources.workspace.setB() : sources.workspace.setA();
    return slot.document.get();
}

std::shared_ptr<const formats::KstDocument> kstOf(const RowSources& sources, bool leftSide)
{
    if (leftSide)
        return sources.cross.kst() ? sources.cross.kst() : sources.ksts.b();
    return sources.ksts.a();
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
std::optional<formats::SharedBytes> pa4xBankBytes(const RowSources& sources, bool leftSide, const std::string& file)
{
    const formats::SetDocument* document = pa4xDocumentOf(sources, leftSide);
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
std::optional<formats::KorfEntry> pa4xEntryOfRow(const RowSources& sources, bool leftSide, const ElementListItem& row)
{
    const auto bank = pa4xBankBytes(sources, leftSide, *row.file);
    if (!bank)
        return std::nullopt;
    for (const formats::KorfEntry& entry : formats::readKorfListing(*bank).entries)
        if (formats::korfRecordSlot(entry.record) == row.slot)
            return entry;
    return std::nullopt;
}

// The KST folder a row's file lies below: the right KST, the left KST, or the folder a queued row came from.
std::optional<std::filesystem::path> kstFolderOf(const RowSources& sources, bool leftSide, const ElementListItem& row)
{
    if (row.pending && !leftSide) {
        for (const PendingElementCopy& copy : sources.pending.pending().pendingCopies)
            if (copy.row.file == row.file)
                return copy.sourceFolder;
        return std::nullopt;
    }
    const auto kst = kstOf(sources, leftSide);
    if (!kst)
        return std::nullopt;
    return kst->path;
}

} // namespace

RowActions::RowActions(bool pa4xPage, merge::MergeWorkspace& workspace, shell::PageContext& context,
                       const MergePanes& panes, const PendingEdits& pending, const KstSides& ksts,
                       const CrossModelSource& cross, const MergePageServices& services, SoundUsages& usages,
                       RenameActions& renames, Links links)
    : m_pa4xPage(pa4xPage), m_workspace(workspace), m_context(context), m_panes(panes), m_pending(pending),
      m_ksts(ksts), m_cross(cross), m_services(services), m_usages(usages), m_renames(renames),
      m_links(std::move(links))
{
}

bool RowActions::isPa4xSide(bool leftSide) const
{
    return m_pa4xPage != m_cross.showsOtherModel(leftSide);
}

std::vector<std::string> RowActions::usageLinesOf(bool leftSide, const formats::SoundEntry& sound)
{
    const auto graph = m_usages.graphFor(leftSide);
    return graph ? graph->usesOf(sound) : std::vector<std::string>{};
}

void RowActions::reportStatus(const std::string& text)
{
    m_links.setStatus(clipLongText(text));
    m_links.refresh();
}

// What a player is opened on; none, with the status saying why, when the reader fails (`unreadable` with its error)
// or finds nothing (`missing`).
template <class Read>
auto RowActions::readForPlayer(const Read& read, const char* unreadable, const std::string& missing) -> decltype(read())
{
    try {
        if (auto content = read())
            return content;
    }
    catch (const std::exception& e) {
        reportStatus(m_context.translate(unreadable, {{"e", shell::translatedUserError(m_context.translator, e)}}));
        return std::nullopt;
    }
    reportStatus(missing);
    return std::nullopt;
}

// SET A's USER Sounds again once a Pa4X player has closed (SET B's while there is no SET A).
void RowActions::restoreSetSoundIndex()
{
    if (m_pa4xPage)
        merge::anyResourceIndex(m_workspace);
}

std::optional<std::vector<std::string>> RowActions::whereUsedLines(bool leftSide, const ElementListItem& row)
{
    const auto graph = m_usages.graphFor(leftSide);
    const merge::ResourceIndexPtr index = m_links.resourceIndex(leftSide);
    if (!graph || !index)
        return std::nullopt;
    if (row.sound)
        return graph->usesOf(*row.sound);
    if (m_panes.kind() == merge::SetElementKind::pcm) {
        const std::string key = row.file ? formats::pathKey(*row.file) : std::string();
        for (const formats::PcmSampleRef& sample : index->samples)
            if (row.file && formats::pathKey(sample.path) == key &&
                formats::korfRecordSlot(sample.entry.record) == row.slot)
                return merge::describeDrumKitSamples(*graph, sample.idHex());
        return std::vector<std::string>{};
    }
    if (m_panes.kind() == merge::SetElementKind::multisample && index->kmpFile) {
        for (const formats::Multisample& multisample : index->kmpFile->multisamples)
            if (multisample.name() == row.name)
                return graph->describeUses(multisample);
    }
    return std::vector<std::string>{};
}

void RowActions::showWhereUsed(bool leftSide, const ElementListItem& row)
{
    const auto hooks = m_services.rowHooks;
    if (!hooks || !hooks->usageDialog)
        return;
    const auto lines = whereUsedLines(leftSide, row);
    if (!lines)
        return;
    hooks->usageDialog(m_context.translate("Ku përdoret \"{n}\"", {{"n", row.name}}), *lines);
}

std::optional<convert::KeyboardSetPartSounds> RowActions::readKeyboardSetSounds(bool leftSide,
                                                                                const ElementListItem& row)
{
    if (!row.file)
        return std::nullopt;
    const RowSources sources{m_workspace, m_cross, m_ksts, m_pending};
    if (isPa4xSide(leftSide)) {
        const auto entry = pa4xEntryOfRow(sources, leftSide, row);
        if (!entry)
            return std::nullopt;
        const auto sounds = convert::keyboardSetSounds(formats::storedChunkPayload(*entry).view());
        return convert::KeyboardSetPartSounds{sounds[0], sounds[1], sounds[2], sounds[3]};
    }
    if (!leftSide && !row.pending) {
        // A write staged for the right KST wins over its file on disk, whatever separators its path was given with.
        const std::string key = formats::pathKey(*row.file);
        const auto& edits = m_workspace.kstEdits();
        if (const auto same = edits.find(*row.file); same != edits.end())
            return convert::kstKeyboardSetSoundsOfBytes(same->second.view());
        for (const auto& [path, bytes] : edits)
            if (formats::pathKey(path) == key)
                return convert::kstKeyboardSetSoundsOfBytes(bytes.view());
    }
    const auto folder = kstFolderOf(sources, leftSide, row);
    if (!folder)
        return std::nullopt;
    return convert::kstKeyboardSetSoundsOfBytes(readBelow(*folder, *row.file).view());
}

std::optional<merge::PadContent> RowActions::readPadContent(bool leftSide, const ElementListItem& row)
{
    if (!row.file)
        return std::nullopt;
    const RowSources sources{m_workspace, m_cross, m_ksts, m_pending};
    if (isPa4xSide(leftSide)) {
        const auto entry = pa4xEntryOfRow(sources, leftSide, row);
        return entry ? merge::padContentOfPa4xPad(*entry) : std::nullopt;
    }
    const auto folder = kstFolderOf(sources, leftSide, row);
    if (!folder)
        return std::nullopt;
    return merge::padContentOfKstPad(readBelow(*folder, *row.file).view());
}

void RowActions::saveDrumKitEdit(const merge::ResourceIndexPtr& index, const formats::SoundEntry& drumKit,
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
        m_renames.stageFile(drumKit.path, formats::SharedBytes(std::move(rebuilt)), "Drum Kit " + name);
    }
    catch (const std::exception& e) {
        reportStatus(m_context.translate("Gabim: {e}",
                                         {{"e", clipLongText(shell::translatedUserError(m_context.translator, e))}}));
        return;
    }
    reportStatus(
        m_context.translate("Drum Kit \"{n}\" u ndryshua. Kalon te seti kur shtyp Save Set As.", {{"n", name}}));
}

void RowActions::openSoundEditor(bool leftSide, const ElementListItem& row)
{
    const auto hooks = m_services.rowHooks;
    if (!hooks || !hooks->soundViewer || !row.sound)
        return;
    const bool fromLeft = soundSide(leftSide, row);
    const merge::ResourceIndexPtr index = m_links.resourceIndex(fromLeft);
    if (!index)
        return;
    RowActionHooks::SaveDrumKit save;
    if (!fromLeft) {
        // Only a Sound that is already in the right-hand set can be written back into it.
        save = [this, alive = std::weak_ptr<const bool>(m_alive), index, sound = row.sound](formats::ByteVector data) {
            if (!alive.expired() && m_links.shown())
                saveDrumKitEdit(index, *sound, data);
        };
    }
    const std::shared_ptr<const formats::SoundEntry> keep = row.sound;
    hooks->soundViewer(index, *keep, usageLinesOf(leftSide, *keep), std::move(save));
}

void RowActions::playKeyboardSetWithMidiIn(bool leftSide, const ElementListItem& row)
{
    const auto hooks = m_services.rowHooks;
    if (!hooks || !hooks->keyboardSetPlayer)
        return;
    const auto sounds =
        readForPlayer([&] { return readKeyboardSetSounds(leftSide, row); }, "Keyboard Set-i nuk u lexua: {e}",
                      m_context.translate("Keyboard Set-i nuk u lexua: {e}", {{"e", row.name}}));
    if (!sounds)
        return;
    const bool side = soundSide(leftSide, row);
    // The viewer the player opens counts a Sound's uses as the row menu's does, on the set the Sound comes from.
    const RowActionHooks::UsageOf usageOf = [this, alive = std::weak_ptr<const bool>(m_alive),
                                             side](const formats::SoundEntry& sound) {
        return alive.expired() ? std::vector<std::string>{} : usageLinesOf(side, sound);
    };
    hooks->keyboardSetPlayer(row.name, *sounds, m_links.resourceIndex(side), m_pa4xPage ? "Pa4X" : "Pa5X", usageOf);
}

void RowActions::playPad(bool leftSide, const ElementListItem& row)
{
    const auto hooks = m_services.rowHooks;
    if (!hooks || !hooks->padPlayer)
        return;
    const auto content = readForPlayer([&] { return readPadContent(leftSide, row); }, "Pad-i nuk u lexua: {e}",
                                       m_context.translate("Ky Pad s'ka nota për t'u dëgjuar."));
    if (!content)
        return;
    const merge::ResourceIndexPtr index = m_links.resourceIndex(soundSide(leftSide, row));
    if (isPa4xSide(leftSide))
        merge::publishSetSoundIndex(index);
    else
        merge::publishKstSoundIndex(index);
    hooks->padPlayer(row.name, *content);
    restoreSetSoundIndex();
}

void RowActions::playStyle(bool leftSide, const ElementListItem& row)
{
    const auto hooks = m_services.rowHooks;
    if (!hooks)
        return;
    if (row.pa4xStyle) {
        if (!hooks->stylePlayer)
            return;
        const auto print = m_workspace.styleMarks().fingerprint(*row.pa4xStyle);
        if (!print || !print->style) {
            reportStatus(
                m_context.translate("\"{n}\" nuk lexohet: {e}", {{"n", row.name}, {"e", print ? print->error : ""}}));
            return;
        }
        const merge::ResourceIndexPtr index = m_links.resourceIndex(leftSide);
        merge::publishSetSoundIndex(index);
        hooks->stylePlayer({row.name, print->style, styleUserSoundLines(m_workspace, *row.pa4xStyle, leftSide), index});
        merge::anyResourceIndex(m_workspace);
        return;
    }
    if (row.kstStyle && hooks->clipAudition) {
        merge::publishKstSoundIndex(m_links.resourceIndex(soundSide(leftSide, row)));
        hooks->clipAudition(row);
    }
}

void RowActions::sendSoundToSynth(bool leftSide, const ElementListItem& row)
{
    const auto hooks = m_services.rowHooks;
    if (!hooks || !hooks->soundFontBuilder || !row.sound)
        return;
    const merge::ResourceIndexPtr index = m_links.resourceIndex(soundSide(leftSide, row));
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
                   ? m_context.translate(
                         "{n} {n|tingull kaloi|tinguj kaluan} te Brovane Synth me emrin dhe numrin e organos.",
                         {{"n", std::to_string(counts.presets)}})
                   : m_context.translate("Ky Sound s'ka samples USER për t'u dërguar.");
    }
    catch (const std::exception& e) {
        text = shell::translatedUserError(m_context.translator, e);
    }
    if (m_links.shown())
        reportStatus(text);
}

void RowActions::playElement(bool leftSide, const ElementListItem& row)
{
    if (row.pa4xStyle || row.kstStyle)
        playStyle(leftSide, row);
    else if (row.sound)
        openSoundEditor(leftSide, row);
    else if (m_panes.kind() == merge::SetElementKind::pad)
        playPad(leftSide, row);
    else if (m_panes.kind() == merge::SetElementKind::keyboardSet && row.file)
        playKeyboardSetWithMidiIn(leftSide, row);
}

} // namespace brovane::merge_screens

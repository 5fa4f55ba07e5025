/*
 * Holds the unsaved edits as one value and steps through their history by replacing that value
 * whole. An edit calls pushUndo, then changes the state through edit(); undo and redo hand the
 * present state to the history and put back the one they get. The other functions answer questions
 * about queued copies, renames and removals.
 */
#include "app/merge_screens/pending_edits.h"

#include "app/formats/hashing.h"

#include <algorithm>

namespace brovane::merge_screens {

using merge::ElementListItem;
using merge::SetElementKind;

bool isSameElement(const ElementListItem& queued, const ElementListItem& row)
{
    if (queued.file != row.file || queued.name != row.name)
        return false;
    // Two rows without a Sound match on file and name alone; a row with a Sound never matches one
    // without.
    if (!queued.sound || !row.sound)
        return !queued.sound && !row.sound;
    return queued.sound->bank() == row.sound->bank() && queued.sound->slot() == row.sound->slot();
}

std::vector<merge::QueuedSoundCopy> queuedSoundCopies(const std::vector<PendingElementCopy>& copies)
{
    std::vector<merge::QueuedSoundCopy> queued;
    queued.reserve(copies.size());
    // Gives one entry for each copy, in the same order. The Sound pointers are plain ones taken
    // from the rows, so keep the copies alive while the result is used.
    for (const PendingElementCopy& copy : copies)
        queued.push_back(
            {copy.kind == SetElementKind::sound ? copy.row.sound.get() : nullptr, copy.targetFolder, copy.slot});
    return queued;
}

int Pa5xPending::changeCount() const
{
    return static_cast<int>(folderRenames.size() + pendingCopies.size() + createdFolders.size() + removedNames.size() +
                            elementRenames.size() + stagedFiles.size() + pendingMoves.size());
}

std::string pendingItemKey(SetElementKind kind, std::string_view name)
{
    return std::string(merge::setElementKindName(kind)) + "|" + std::string(name);
}

void PendingEdits::pushUndo()
{
    m_undo.push(snapshot());
}

void PendingEdits::restore(const MergePageSnapshot& snapshot)
{
    m_pending = snapshot;
}

void PendingEdits::clear()
{
    m_pending = {};
    m_undo.clear();
}

bool PendingEdits::undo()
{
    std::optional<MergePageSnapshot> before = m_undo.undo(snapshot());
    if (!before)
        return false;
    m_pending = std::move(*before);
    return true;
}

bool PendingEdits::redo()
{
    std::optional<MergePageSnapshot> after = m_undo.redo(snapshot());
    if (!after)
        return false;
    m_pending = std::move(*after);
    return true;
}

std::string PendingEdits::realFolderName(SetElementKind kind, const std::string& shown) const
{
    const std::string prefix = std::string(merge::setElementKindName(kind)) + "|";
    // Reads the map backwards: with "A" renamed to "B" for this kind, the shown "B" gives "A". The
    // prefix keeps out a folder of another kind with the same new label.
    for (const auto& [key, name] : m_pending.folderRenames)
        if (key.starts_with(prefix) && name == shown)
            return key.substr(prefix.size());
    return shown;
}

bool PendingEdits::hasResourceChanges() const
{
    if (!m_pending.stagedFiles.empty())
        return true;
    return std::any_of(m_pending.removedNames.begin(), m_pending.removedNames.end(), [](const std::string& name) {
        // The endings are in capitals and are compared with the path key, not with the name as
        // stored.
        const std::string key = formats::pathKey(name);
        return key.ends_with(".PCG") || key.ends_with(".KMP") || key.ends_with(".PCM");
    });
}

} // namespace brovane::merge_screens

// The pending edits of the right KST of the Merge Pa5X page, held until the page saves a new KST, and the page's own
// undo and redo of them.
#pragma once

#include "app/formats/bytes.h"
#include "app/merge/element_listing.h"
#include "app/merge/kst_style_copy.h"
#include "app/shell/snapshot_undo.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::merge_screens {

// An element queued on the Merge Pa5X page for the right KST.
struct PendingElementCopy {
    merge::SetElementKind kind = merge::SetElementKind::style;
    std::filesystem::path sourceFolder;
    merge::ElementListItem row; // the copied row as the left side listed it
    std::string targetFolder;   // the right group it goes to
    int slot = 0;
};

// True when a queued row and a row name one element: the same file, the same Sound record bank and slot bytes (both
// without file or Sound counting as the same) and the same name.
bool isSameElement(const merge::ElementListItem& queued, const merge::ElementListItem& row);
// The queued Sounds as the KST copy's remap takes them (rows of other kinds give an entry without a Sound).
std::vector<merge::QueuedSoundCopy> queuedSoundCopies(const std::vector<PendingElementCopy>& copies);

// A pending move of a file of the right KST into a folder and slot.
struct PendingMove {
    std::string file;
    std::string folder;
    int slot = 0;
};

// The pending edits of the right KST of the Merge Pa5X page.
struct Pa5xPending {
    std::vector<PendingElementCopy> pendingCopies;
    std::set<std::string> createdFolders;             // pendingItemKey(kind, folder)
    std::map<std::string, std::string> folderRenames; // pendingItemKey(kind, label) -> new label
    std::set<std::string> removedNames;
    std::map<std::string, std::string> elementRenames; // file -> name
    std::vector<PendingMove> pendingMoves;             // in the order made; a later move of a file replaces it
    std::map<std::string, formats::SharedBytes> stagedFiles;

    int changeCount() const;
};

// One step of the Merge Pa5X page's own undo: copies of the seven pending collections. Staged bytes are shared, not
// copied.
using MergePageSnapshot = Pa5xPending;

// The key of a folder in the pending state: the kind's own name, "|", the name.
std::string pendingItemKey(merge::SetElementKind kind, std::string_view name);

// The pending state and its undo history. Every edit takes its snapshot with pushUndo first; every step is kept.
class PendingEdits {
  public:
    const Pa5xPending& pending() const { return m_pending; }
    // The pending state for an edit of it, after pushUndo.
    Pa5xPending& edit() { return m_pending; }
    int changeCount() const { return m_pending.changeCount(); }
    // The folder a shown folder name stands for: the folder renamed to it here, else the name itself.
    std::string realFolderName(merge::SetElementKind kind, const std::string& shown) const;
    // True while the edits stage a file or delete a Sound, multisample or sample file: copies wait for a save.
    bool hasResourceChanges() const;

    MergePageSnapshot snapshot() const { return m_pending; }
    void pushUndo();
    void restore(const MergePageSnapshot& snapshot);
    // Empties the pending state and both stacks: a new right-hand KST starts a new history.
    void clear();
    bool canUndo() const { return m_undo.canUndo(); }
    bool canRedo() const { return m_undo.canRedo(); }
    // Forgets the latest undo step: the edit after it changed nothing.
    void dropLastUndo() { m_undo.dropLast(); }
    // One step back or forward; false, with nothing changed, when there is none.
    bool undo();
    bool redo();

  private:
    Pa5xPending m_pending;
    shell::SnapshotUndo<MergePageSnapshot> m_undo;
};

} // namespace brovane::merge_screens

// The rows of the Merge lists: every kind of element a set holds, grouped under the bank file or folder it lives in.
// Listers are pure: they read a KST document, a resource index and the rows handed in, and build new groups every
// time, so a page can rebuild its lists after every change.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/kst_document.h"
#include "app/formats/pcg_sounds.h"
#include "app/merge/resource_index.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::merge {

enum class SetElementKind {
    style,
    sound,
    keyboardSet,
    pad,
    chordSequence,
    multisample,
    pcm,
    songBook,
    guitarPreset,
    voicePreset,
    matrixPreset,
    maxxAudioPreset,
    midiPreset,
    qtPreset,
    global,
};

// Every kind, in declaration order.
const std::vector<SetElementKind>& allSetElementKinds();
// The folder a kind lives in ("STYLE", "SOUND", ...); also the kind's text in messages.
std::string_view setElementFolder(SetElementKind kind);
// The member's own name ("style", "keyboardSet", ...), as control keys and journalled targets spell a kind.
std::string_view setElementKindName(SetElementKind kind);
std::optional<SetElementKind> setElementKindFromName(std::string_view name);
// The kinds whose elements are plain files inside their folder of a KST set.
bool isFolderKind(SetElementKind kind);

// One row of a Merge list.
struct ElementListItem {
    std::string group; // the bank file or folder it is shown under
    int slot = 0;      // 0-based place in its group
    std::string name;
    std::optional<std::string> file; // its own file, or a resource's source file; none for multisamples
    std::optional<formats::KorfItem> pa4xStyle;
    std::shared_ptr<const formats::KstStyle> kstStyle; // keeps its document alive
    std::shared_ptr<const formats::SoundEntry> sound;  // keeps its index alive
    bool pending = false;
    std::optional<SetElementKind> explicitKind;

    // The explicit kind; else a style for a KST style, a Sound for a Sound; else by the file's extension (".ksc"
    // Keyboard Set, ".pdc" Pad); else none (so a row with only a Pa4X style has none).
    std::optional<SetElementKind> kind() const;
};

// One group of rows: a bank or a folder.
struct SoundListItem {
    std::string label;
    int slotCount = 0;
    std::vector<ElementListItem> items; // found rows first, in the order found, pending rows after them
    bool flag = false;                  // the group accepts a new name
    std::optional<std::string> file;    // the bank file's path (Pa4X banks only)
};

// The selection key of a row: its group, "#" and its slot.
std::string entryRefKey(const ElementListItem& item);

// The base name's text up to its first blank as a decimal number; -1 when it is none ("05 Ballad.stg" gives 5).
int leadingSlotNumber(std::string_view path);

// Groups being built for one listing.
class ElementGroups {
  public:
    // `folderName` is the kind's folder for rows of addFolderFileRow.
    explicit ElementGroups(std::string folderName = {});

    // An empty group unless one of that label exists.
    void addGroup(const std::string& label);
    // A KST style, Keyboard Set or Pad file: grouped by its folder, placed at its leading number when that is free,
    // else at the lowest free slot.
    void addFileRow(const std::string& path, const std::string& name,
                    std::shared_ptr<const formats::KstStyle> style = nullptr);
    // A file of a folder kind, once per path in any letter case: grouped by its sub-folder inside the kind's folder,
    // placed after the group's rows.
    void addFolderFileRow(const std::string& path);
    // A row appended to the group its `group` names, unchanged.
    void addRow(ElementListItem row);
    std::size_t rowCount(const std::string& label) const;

    // The groups sorted by label in code-unit order, each with max(minimumSlots, highest slot + 1) slots.
    std::vector<SoundListItem> finish(int minimumSlots, bool flag);

  private:
    struct Group {
        std::vector<ElementListItem> rows;
        std::set<int> usedSlots;
        int lowestFree = 0;
    };
    Group& group(const std::string& label);

    std::string m_folderName;
    std::map<std::string, Group> m_groups;
    std::set<std::string> m_seenPaths;
};

// The groups of a folder kind of a KST folder; the page supplies it (the folder on disk is its business).
// Arguments: the KST folder (none when no set is open), the kind's folder name, the pending rows of that folder.
using FolderElementLister = std::function<std::vector<SoundListItem>(
    const std::optional<std::filesystem::path>& kstFolder, const std::string& folderName,
    const std::vector<ElementListItem>& pending)>;

// The groups of one kind of a Pa5X set. `kst` and `index` may be null (no set open yet); `pending` are the page's
// pending rows of every kind; `extraBanks` Sound banks and `extraFolders` style, Keyboard Set and Pad folders that
// must appear even when empty. Folder kinds are listed by `folderLister`.
std::vector<SoundListItem> listSetElements(SetElementKind kind, const std::shared_ptr<const formats::KstDocument>& kst,
                                           const ResourceIndexPtr& index, const FolderElementLister& folderLister,
                                           const std::vector<ElementListItem>& pending = {},
                                           const std::vector<std::string>& extraBanks = {},
                                           const std::vector<std::string>& extraFolders = {});

// Multisamples (one group "RAM.KMP", none at all when there are neither multisamples nor pending rows) or samples
// (one group per .PCM file) of an index. Other kinds give no groups.
std::vector<SoundListItem> listResourceElements(SetElementKind kind, const ResourceIndexPtr& index,
                                                const std::vector<ElementListItem>& pending = {});

// The Sounds and Drum Kits of an index by bank file; `extraBanks` (upper case, as "USER03.PCG") appear even empty.
std::vector<SoundListItem> listSounds(const ResourceIndexPtr& index, const std::vector<ElementListItem>& pending = {},
                                      const std::vector<std::string>& extraBanks = {});

// The last component of a path with '/' or '\' separators.
std::string pathBaseName(std::string_view path);

} // namespace brovane::merge

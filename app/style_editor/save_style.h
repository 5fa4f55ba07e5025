// The save-style dialog's model: the banks and slots it offers for a Pa4X style (SET A's banks and the USER and
// FAVORITE banks a set may gain) or a Pa5X style (the folders of the KST with the slot numbers their file names
// begin with), the dialog's own state, and the file and folder names a saved style gets.
#pragma once

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/shell/text_params.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::style_editor {

// The label of a bank file or folder: "USER01.STY" reads "USER 01", "favorite10.sty" "FAVORITE 10"; a name without a
// trailing number is its upper-case stem.
std::string styleBankLabel(std::string_view key);

struct SaveStyleBank {
    std::string key; // a bank file name ("USER01.STY") or a style folder of the KST
    std::string label;
    std::vector<std::optional<std::string>> slotNames; // one per slot; none = empty
};

struct SaveStyleDialog {
    std::string initialName;
    std::vector<SaveStyleBank> banks;
    std::string initialBank;
    int initialSlot = 0;
    int maxNameLength = 16;
    bool allowSwap = true;
};

struct SaveStyleResult {
    std::string bank;
    int slot = 0;
    std::string name; // trimmed
};

// What the dialog shows and allows, rebuilt on every change.
class SaveStyleDialogState {
  public:
    explicit SaveStyleDialogState(SaveStyleDialog dialog);

    const SaveStyleDialog& dialog() const { return m_dialog; }
    const std::string& bank() const { return m_bank; }
    const std::string& name() const { return m_name; }
    // The bank whose key is the chosen one, else the first; null without banks.
    const SaveStyleBank* selectedBank() const;
    // The chosen slot clamped to the selected bank's slots.
    int slot() const;
    bool isOriginSlot(const std::string& bank, int slot) const;
    // The name of the style at a slot of the selected bank, none for an empty slot or the style's own slot.
    std::optional<std::string> occupantAt(int slot) const;

    // Another bank moves the slot to its first free one (0 when all are taken).
    void chooseBank(const std::string& key);
    void chooseSlot(int slot) { m_slot = slot; }
    // Cut to the longest name the bank takes.
    void setName(std::string_view name);

    // "k · (ky stil)", "k · (bosh)" or "k · name" for each slot of the selected bank.
    std::vector<std::string> slotEntries(const shell::Translator& translate) const;
    // The note under the slot: its text and whether it refuses (true) or announces a swap (false); none for a free
    // slot.
    std::optional<std::pair<std::string, bool>> occupiedNote(const shell::Translator& translate) const;
    bool canSave() const;
    SaveStyleResult result() const;

  private:
    SaveStyleDialog m_dialog;
    std::string m_bank;
    int m_slot = 0;
    std::string m_name;
};

inline constexpr int kSaveSlotsPerBank = 48;

// SET A's banks in its order, then FAVORITE01..10 and USER01..03 with the current bank's extension (none doubled in any
// letter case), each with the names of its 48 slots, sorted by label.
std::vector<SaveStyleBank> pa4xSaveBanks(const formats::SetDocument& setA, const std::string& currentBankKey);
// 28 when a bank of the set has the compact directory (the long-name banks), else 16.
int pa4xMaxNameLength(const formats::SetDocument& setA);

// The number a Pa5X style file name begins with ("007 Foo.stg" → 7), none without a number and a blank.
std::optional<int> kstSlotNumber(std::string_view fileName);
// The folder of a relative path ("" for a file at the top) and its last name.
std::string kstFolderOf(const std::string& relativePath);
// The folders that hold the document's styles, each with its slots: max(t + 2, 48) of them for a greatest number t.
// `nameOf` gives a style's name as it stands (the staged version for KST A).
std::vector<SaveStyleBank> kstSaveBanks(const formats::KstDocument& kst,
                                        const std::function<std::string(const formats::KstStyle&)>& nameOf);

// A name as a file or folder name: the characters Windows forbids as "_", trimmed; a name that is still unsafe (a
// device name, a trailing dot, nothing left) is "_".
std::string safeFileNamePart(std::string_view name);
// "007 Foo.stg": the 0-based slot in three digits, a blank, the name made safe.
std::string kstStyleFileName(int slot, std::string_view name);
// folder/name.KST, or "name 2.KST", "name 3.KST"… when taken.
std::filesystem::path freeKstFolder(const std::filesystem::path& folder, std::string_view styleName);

} // namespace brovane::style_editor

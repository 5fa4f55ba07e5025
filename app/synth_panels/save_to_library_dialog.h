#pragma once
// The dialog that asks for the name and the folder something is saved under in the synth's library: it warns when
// the name is taken, creates folders on the spot (they live only in the dialog until the caller stores an item under
// them) and shows where the item will appear. It stores nothing; the caller writes what it closes with.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::synth_panels {

// What the caller gives, every text already in the user's language.
struct SaveToLibraryDialog {
    std::string title;
    std::string initialName;
    std::set<std::string> existingNames;
    std::string folderSectionLabel;
    std::vector<std::string> folders;
    std::optional<std::string> initialFolder;
    std::string noFolderLabel;
    std::vector<std::string> pathPrefix;
    std::string file;
    std::vector<std::string> savedContentLines;
    std::string note;
    // How a stored name (an existing one, a folder) is shown; unset, as it stands. A name typed as one is shown is
    // taken as that stored name.
    std::function<std::string(const std::string&)> shownName;
};

struct SaveToLibraryResult {
    std::string name;
    std::optional<std::string> folder;
    friend bool operator==(const SaveToLibraryResult&, const SaveToLibraryResult&) = default;
};

class SaveToLibraryDialogState {
  public:
    explicit SaveToLibraryDialogState(const SaveToLibraryDialog& dialog);

    const SaveToLibraryDialog& dialog() const { return m_dialog; }

    std::string trimmedName() const;
    // The name the field stands for: the stored name shown so, else the trimmed name.
    std::string storedName() const;
    std::string shown(const std::string& name) const;
    // The existing names hold the trimmed name: saving overwrites.
    bool taken() const;
    // The prefix, the selected folder as shown (or the no-folder label), then the trimmed name when there is one.
    std::vector<std::string> path() const;
    bool canSave() const { return !trimmedName().empty(); }
    // Takes the new-folder field into the folder list and selects it; a blank field changes nothing.
    void addFolder();
    // What the save button closes with; none while the name is blank.
    std::optional<SaveToLibraryResult> result() const;

    std::string nameField;
    std::optional<std::string> selectedFolder;
    std::vector<std::string> folderList;
    std::string newFolderField;
    bool newFolderRowShown = false;

  private:
    SaveToLibraryDialog m_dialog;
};

} // namespace brovane::synth_panels

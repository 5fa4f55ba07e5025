/*
 * Keeps the fields of the save dialog and translates between names as stored and names as shown.
 * The user types and reads shown names, while storedName() finds the stored name behind the text;
 * taken() and result() both rely on it, so the warning and the saved name agree.
 */
#include "app/synth_panels/save_to_library_dialog.h"

#include "app/shell/text_helpers.h"

#include <algorithm>

namespace brovane::synth_panels {

SaveToLibraryDialogState::SaveToLibraryDialogState(const SaveToLibraryDialog& dialog)
    : folderList(dialog.folders), m_dialog(dialog)
{
    // Set in the body because shown() reads m_dialog, which is declared after nameField and so is
    // not yet built when nameField is initialised.
    nameField = shown(dialog.initialName);
    // An initial folder that is not in the list is dropped, and the dialog opens with no folder
    // selected.
    if (dialog.initialFolder &&
        std::find(dialog.folders.begin(), dialog.folders.end(), *dialog.initialFolder) != dialog.folders.end()) {
        selectedFolder = dialog.initialFolder;
    }
}

std::string SaveToLibraryDialogState::trimmedName() const
{
    return shell::trimmed(nameField);
}

std::string SaveToLibraryDialogState::shown(const std::string& name) const
{
    return m_dialog.shownName ? m_dialog.shownName(name) : name;
}

std::string SaveToLibraryDialogState::storedName() const
{
    const std::string typed = trimmedName();
    // An exact stored name wins over one that is merely shown so. Next comes the initial name,
    // then the first match in the set's order. If "Bass" is shown as "Bas", typing "Bas" gives
    // "Bass" unless "Bas" is itself stored.
    if (!m_dialog.shownName || m_dialog.existingNames.contains(typed))
        return typed;
    if (!typed.empty() && shown(m_dialog.initialName) == typed)
        return m_dialog.initialName;
    for (const std::string& name : m_dialog.existingNames)
        if (shown(name) == typed)
            return name;
    return typed;
}

bool SaveToLibraryDialogState::taken() const
{
    return m_dialog.existingNames.contains(storedName());
}

std::vector<std::string> SaveToLibraryDialogState::path() const
{
    std::vector<std::string> out = m_dialog.pathPrefix;
    out.push_back(selectedFolder ? shown(*selectedFolder) : m_dialog.noFolderLabel);
    if (std::string name = trimmedName(); !name.empty()) {
        out.push_back(std::move(name));
    }
    return out;
}

void SaveToLibraryDialogState::addFolder()
{
    std::string name = shell::trimmed(newFolderField);
    if (name.empty()) {
        return;
    }
    // A name already in the list is selected without being added twice. The list takes a copy, so
    // the move into selectedFolder has to come after it.
    if (std::find(folderList.begin(), folderList.end(), name) == folderList.end()) {
        folderList.push_back(name);
    }
    selectedFolder = std::move(name);
    newFolderRowShown = false;
    newFolderField.clear();
}

std::optional<SaveToLibraryResult> SaveToLibraryDialogState::result() const
{
    if (!canSave()) {
        return std::nullopt;
    }
    return SaveToLibraryResult{storedName(), selectedFolder};
}

} // namespace brovane::synth_panels

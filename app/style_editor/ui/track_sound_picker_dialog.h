// The track sound picker: folders of USER and factory Sounds, a search over every folder, and the three numbers of
// any Sound; closes with the chosen address.
#pragma once

#include "app/shell/text_params.h"
#include "app/style_editor/sound_picker.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;

namespace brovane::style_editor {

class TrackSoundPickerDialog : public QDialog {
    Q_OBJECT
  public:
    TrackSoundPickerDialog(SoundPickerModel model, const shell::Translator& translate, QWidget* parent = nullptr);
    const std::optional<formats::SoundAddress>& chosen() const { return m_chosen; }

  private:
    void renderFolders();
    void renderEntries();
    void applyNumbers();

    SoundPickerModel m_model;
    const shell::Translator& m_translate;
    std::optional<std::size_t> m_folder;
    std::optional<formats::SoundAddress> m_chosen;
    std::vector<const SoundPickerEntry*> m_rows;
    QLineEdit* m_search = nullptr;
    QListWidget* m_folders = nullptr;
    QListWidget* m_entries = nullptr;
    QLabel* m_empty = nullptr;
    std::array<QLineEdit*, 3> m_numbers{};
};

} // namespace brovane::style_editor

// The "Sound Map dhe Drum Map" dialog over SoundMapState: the factory sounds with the library preset that plays for
// each, the preset and key pickers, previews, and the drum keys' redirections.
#pragma once

#include "app/shell/page_context.h"
#include "app/viewers/sound_map.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace brovane::viewers {

class SoundMapDialog : public QDialog {
  public:
    // An empty opener: the program's shared MIDI output.
    SoundMapDialog(shell::PageContext& context, std::vector<LibraryPreset> presets,
                   SoundMapState::LeaseOpener openLease = {}, QWidget* parent = nullptr);
    ~SoundMapDialog() override;

    SoundMapState& state() { return *m_state; }
    // Called with each picker once it is laid out, before it runs: tests answer it.
    void setPickerHook(std::function<void(QDialog&)> hook) { m_pickerShown = std::move(hook); }
    void openPresetPicker(const formats::FactorySound& sound);
    void openKeyPicker(int key);

  protected:
    void done(int result) override;

  private:
    void rebuildList();
    void previewSafely(const std::function<void()>& action);
    QWidget* soundRow(const formats::FactorySound& sound);
    QWidget* drumKeyRow(int key);
    // Runs a picker of entries (key, title, subtitle); the chosen index, none when dismissed.
    std::optional<int> runPicker(const QString& title,
                                 const std::vector<std::tuple<QString, QString, QString>>& entries);

    shell::PageContext& m_context;
    std::unique_ptr<SoundMapState> m_state;
    std::function<void(QDialog&)> m_pickerShown;
    shell::Subscription m_changes;
    QPushButton* m_soundSide = nullptr;
    QPushButton* m_drumSide = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_message = nullptr;
    shell::UiThread::TimerId m_messageTimer = 0;
};

// Opens the dialog over the parent on the app's settings and the loaded library's presets.
void showSoundMapDialog(shell::PageContext& context, QWidget* parent);

} // namespace brovane::viewers

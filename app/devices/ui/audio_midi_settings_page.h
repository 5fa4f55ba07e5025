#pragma once
// The "Audio / MIDI" dialog over its state (app/devices/audio_midi_settings.h): one scrolling column of sections
// (MIDI, pitch bend, ribbon, octave and tuning, the sound library, the VST 3 slots, audio) and the actions below.
#include "app/devices/audio_midi_settings.h"
#include "app/shell/page_context.h"

#include <QDialog>

#include <memory>
#include <utility>
#include <vector>

class QVBoxLayout;
class QLabel;
class QPushButton;

namespace brovane::shell {
class HomeScreen;
}

namespace brovane::synth_model {
class ControllerTargetPicker;
}

namespace brovane::devices {

class AudioMidiSettingsPage : public QDialog {
  public:
    AudioMidiSettingsPage(shell::PageContext& context, AudioMidiDevices devices, AudioMidiHooks hooks,
                          QWidget* parent = nullptr);
    ~AudioMidiSettingsPage() override;

    AudioMidiSettingsState& state() { return *state_; }
    // The dialog's column, for tests that grab it whole.
    QWidget* content() const { return m_content; }

  protected:
    void done(int result) override;

  private:
    void render();

    std::unique_ptr<AudioMidiSettingsState> state_;
    QWidget* m_content = nullptr;
    QVBoxLayout* column_ = nullptr;
    shell::Subscription changes_;
    shell::Subscription languageChanges_;
    // The buttons below the column with their source texts, named anew in each render.
    std::vector<std::pair<QPushButton*, const char*>> m_actions;
    bool m_channelsOpen = false;
    int m_scrollAt = 0;
};

// Shows the page over `parent` as a light dialog and waits until it closes.
void showAudioMidiSettings(shell::PageContext& context, QWidget* parent, AudioMidiDevices devices,
                           AudioMidiHooks hooks = {});

// The home screen's "Audio / MIDI" entry (key "audioMidi") that opens the page over `window`.
void addAudioMidiEntry(shell::HomeScreen& home, QWidget* window, AudioMidiDevices devices, AudioMidiHooks hooks = {});

} // namespace brovane::devices

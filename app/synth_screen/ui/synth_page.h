#pragma once
// The Vex Synth page over its state: the title bar with the engine state, the master volume and the power switch,
// the loading banner, the sound browser in the centre, the keyboard-parts panel on the right (part strips, split,
// transposition, velocity, sustain, harmony, the ISO PAD HOLD pads and the Rec row), the status line and the
// keyboard. A change rebuilds the title bar, the right panel and the status line, once the control that caused it
// has returned, never under a dragged slider or a dialog; a key repaints the keyboard alone, and the master level
// moves what shows it in place. In the live view the title bar can give way to a slim bar.
#include "app/synth_screen/synth_screen_state.h"
#include "app/synth_screen/ui/synth_settings_popup.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace brovane::shell {
class HomeScreen;
}

namespace brovane::players {
class MidiActivityLight;
}

namespace brovane::synth_panels {
class LibraryPanel;
class SynthMixerDialog;
class SoundBrowser;
} // namespace brovane::synth_panels
namespace brovane::synth_model {
class HarmonyPanelState;
class HarmonyPanel;
} // namespace brovane::synth_model

namespace brovane::synth_screen {

class SynthKeyboard;
class LiveGrid;
class LivePage;

class SynthPage final : public QWidget {
  public:
    SynthPage(shell::PageContext& context, SynthScreenServices services, QWidget* parent = nullptr);
    ~SynthPage() override;

    SynthScreenState& state() { return *state_; }
    // The window's exit guard for this page's unsaved work, held while the page lives.
    void keepExitGuard(std::shared_ptr<const void> token) { m_exitGuard = std::move(token); }
    SynthKeyboard* keyboard() const { return m_keyboard; }
    LivePage* livePage() const { return m_livePage; }
    int renders() const { return m_renders; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void queueRender();
    void render();
    // The busy overlay alone, as the long job reports its steps.
    void showBusy();
    QWidget* buildTitleBar(QWidget* parent);
    // In place of the title bar while it is hidden in the live view: the set's name, the MIDI lamp, Panic and the
    // button that brings the title bar back.
    QWidget* buildSlimBar(QWidget* parent);
    // The MIDI light: lit while messages come, a tap opens the MIDI analyser.
    QWidget* buildMidiLamp(QWidget* parent);
    // One message taken in: the light lights (or stays lit) and its breath bar shows the level.
    void showMidiActivity();
    QAbstractButton* buildPanicButton(QWidget* parent, const char* key);
    void showMasterVolume();
    QWidget* buildKeyboardPartsPanel(QWidget* parent);
    QWidget* buildIsoPadHoldPanel(QWidget* parent);
    // The stored performances: a tap applies one, "Fshi" deletes it.
    QWidget* buildPerformanceList(QWidget* parent);
    // The save dialog over the playing state, filed into `folder` when given.
    void savePerformance(const std::optional<std::string>& folder);
    void setDragging(bool on);
    void toggleRecording();
    // The harmony dialog, then the keys take the focus again.
    void editHarmony();
    void openIsoPadsDialog();
    void openMasterVolumeDialog();
    // "Cilësimet": its entries open their dialogs around the window's own steps (Audio / MIDI, Breath / AT).
    void showSettingsPopup();

    std::unique_ptr<SynthScreenState> state_;
    std::shared_ptr<const void> m_exitGuard;
    SynthSettingsDialogs m_settingsDialogs;
    shell::Subscription changes_;
    shell::Subscription languageChanges_;
    shell::Subscription m_masterVolumeChanges;
    int m_loadingListener = 0;
    QVBoxLayout* m_topHolder = nullptr;
    QWidget* m_titleBar = nullptr;
    QPointer<players::MidiActivityLight> m_midiLight;
    shell::Subscription m_midiActivityChanges;
    // What shows the master level in the title bar, when it is shown.
    QPointer<QSlider> m_masterPot;
    QPointer<QLabel> m_masterPotValue;
    QPointer<QAbstractButton> m_masterPotButton;
    QPointer<QLabel> m_speaker;
    QWidget* m_loading = nullptr;
    QLabel* m_loadingText = nullptr;
    // The busy overlay of long work: its text, its progress once it reports steps, and Cancel where it can stop.
    QWidget* m_busy = nullptr;
    QLabel* m_busyText = nullptr;
    QProgressBar* m_busyBar = nullptr;
    QPushButton* m_busyCancel = nullptr;
    shell::Subscription m_busyProgressChanges;
    synth_panels::SoundBrowser* m_browser = nullptr;
    // The switch between the sounds and the performances: in the browser while it shows, so that it scrolls with
    // its header on a low window, above the performances otherwise.
    QWidget* m_centreSwitch = nullptr;
    QVBoxLayout* m_centre = nullptr;
    QWidget* m_editView = nullptr;
    QAbstractButton* m_centreSoundsSide = nullptr;
    QAbstractButton* m_centreGridSide = nullptr;
    LiveGrid* m_liveGrid = nullptr;
    LivePage* m_livePage = nullptr;
    synth_panels::LibraryPanel* m_libraryPanel = nullptr;
    QScrollArea* m_rightScroll = nullptr;
    QLabel* m_status = nullptr;
    std::unique_ptr<synth_model::HarmonyPanelState> m_harmonyState;
    synth_model::HarmonyPanel* m_harmonyBar = nullptr;
    SynthKeyboard* m_keyboard = nullptr;
    QWidget* m_keysFocus = nullptr;
    QWidget* m_keysToggle = nullptr;
    bool m_renderQueued = false;
    bool m_dirty = false;
    bool m_dragging = false;
    int m_renders = 0;
    int m_lastWidthClass = -1;
    // The width the title bar takes on one line, and whether it was built on two because the window is narrower.
    int m_titleOneLine = 0;
    bool m_titleTwoLines = false;
    // The viewport of the page's scroll area, watched so a narrower window folds the title bar at once.
    QPointer<QWidget> m_watchedViewport;
    // The width the window gives the page: its scroll area's viewport, else its own.
    int roomForPage() const;
    // A rebuild when the title bar's lines no longer suit the room.
    void foldTitleBarToRoom();
    // The dialog a rebuild waits for.
    QPointer<QWidget> m_waitingOn;
    // The mixer window while it is open.
    QPointer<synth_panels::SynthMixerDialog> m_mixer;
};

// The services of the program's own devices.
SynthScreenServices deviceSynthServices();
// The home screen's "Vex Synth" page, on the program's MIDI inputs and audio output unless told otherwise.
void registerSynthPage(shell::HomeScreen& home, std::function<SynthScreenServices()> services = deviceSynthServices);

} // namespace brovane::synth_screen

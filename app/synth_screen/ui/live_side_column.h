#pragma once
// The live page's layer strip and side column, and the MIKROTUNER dialog they open. Both are built once and follow
// the window's state in place, so a slider under the pointer or a held button is never replaced.
#include "app/synth_screen/synth_screen_state.h"

#include <QDialog>
#include <QScrollArea>

#include <functional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QComboBox;

namespace brovane::synth_screen {

// "Performanca", "Harmonia", "Iso Pad": a label, the percentage (key + "Value") and a slider 0..1 (key).
class LiveLevelCard final : public QWidget {
  public:
    LiveLevelCard(QWidget* parent, const std::string& key, const QString& label, const char* colour,
                  std::function<void(double)> changed);
    void show(double level);
    QSlider* slider() const { return m_slider; }

  private:
    QLabel* value_ = nullptr;
    QSlider* m_slider = nullptr;
};

class LiveLayerStrip final : public QScrollArea {
  public:
    LiveLayerStrip(LiveControls& live, KeyboardControls& keys, QWidget* parent = nullptr);
    void refresh();

  private:
    void rebuild();
    LiveControls& live_;
    KeyboardControls& keys_;
    shell::Subscription changes_;
    QWidget* m_row = nullptr;
    std::vector<int> m_shownParts;
    int m_shownUppers = -1;
    std::vector<QPushButton*> m_tiles;
};

// What the side column does beyond its controls: the LIVE item steps, the current part's octave, the master level,
// the panic, the mixer and the ISO PADS dialog.
struct LiveSideActions {
    std::function<void(int step)> stepItem;
    std::function<void(int step)> stepOctave;
    std::function<void(double level)> setMasterVolume;
    std::function<shell::Subscription(std::function<void()> listener)> onMasterVolumeChanged;
    std::function<void()> panic;
    std::function<void()> openMixer;
    std::function<void()> openIsoPads;
};
LiveSideActions liveSideActionsOf(SynthScreenState& state, std::function<void()> openIsoPads);

class LiveSideColumn final : public QScrollArea {
  public:
    LiveSideColumn(LiveControls& live, KeyboardControls& keys, IsoPads& pads, LiveSideActions actions,
                   QWidget* parent = nullptr);
    void refresh();

  private:
    QString tr(const char* source, const shell::TextParams& params = {}) const;
    LiveControls& live_;
    KeyboardControls& keys_;
    IsoPads& pads_;
    LiveSideActions m_actions;
    shell::Subscription changes_;
    shell::Subscription m_volumeChanges;
    QLabel* m_transposeValue = nullptr;
    QLabel* m_octaveLabel = nullptr;
    QLabel* m_octaveValue = nullptr;
    QPushButton* m_split = nullptr;
    QPushButton* m_sustain = nullptr;
    QPushButton* m_harmony = nullptr;
    QPushButton* m_iso = nullptr;
    QPushButton* m_harmonyPad = nullptr;
    QPushButton* m_microTuner = nullptr;
    QPushButton* m_isoPads = nullptr;
    QComboBox* m_harmonyPick = nullptr;
    LiveLevelCard* m_volume = nullptr;
    LiveLevelCard* m_harmonyVolume = nullptr;
    LiveLevelCard* m_isoVolume = nullptr;
    QPushButton* m_panic = nullptr;
};

// The microtuning controls of the window in a dialog; they follow every change made there, on the keys or by a
// controller.
class MicroTunerDialog final : public QDialog {
  public:
    MicroTunerDialog(synth_window::SynthTuning& tuning, QWidget* parent = nullptr);

  private:
    shell::Subscription changes_;
};

// The live page's action button: 52 high, the label bold; lit in the accent colour, else the tint when given.
// `extraStyle` adds to the button's style (the shortcut bar's wider margin and larger type).
QPushButton* liveActionButton(QWidget* parent, const std::string& key, const QString& label,
                              std::function<void()> action);
void showLiveButtonLit(QPushButton* button, bool lit, const char* tint = nullptr, const QString& extraStyle = {});

} // namespace brovane::synth_screen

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
    QSlider* slider() const { return slider_; }

  private:
    QLabel* value_ = nullptr;
    QSlider* slider_ = nullptr;
};

class LiveLayerStrip final : public QScrollArea {
  public:
    explicit LiveLayerStrip(SynthScreenState& state, QWidget* parent = nullptr);
    void refresh();

  private:
    void rebuild();
    SynthScreenState& state_;
    shell::Subscription changes_;
    QWidget* row_ = nullptr;
    std::vector<int> shownParts_;
    int shownUppers_ = -1;
    std::vector<QPushButton*> tiles_;
};

class LiveSideColumn final : public QScrollArea {
  public:
    // `openIsoPads` shows the ISO PADS dialog.
    LiveSideColumn(SynthScreenState& state, std::function<void()> openIsoPads, QWidget* parent = nullptr);
    void refresh();

  private:
    QString tr(const char* source, const shell::TextParams& params = {}) const;
    SynthScreenState& state_;
    shell::Subscription changes_;
    shell::Subscription volumeChanges_;
    QLabel* transposeValue_ = nullptr;
    QLabel* octaveLabel_ = nullptr;
    QLabel* octaveValue_ = nullptr;
    QPushButton* split_ = nullptr;
    QPushButton* sustain_ = nullptr;
    QPushButton* harmony_ = nullptr;
    QPushButton* iso_ = nullptr;
    QPushButton* harmonyPad_ = nullptr;
    QPushButton* microTuner_ = nullptr;
    QPushButton* isoPads_ = nullptr;
    QComboBox* harmonyPick_ = nullptr;
    LiveLevelCard* volume_ = nullptr;
    LiveLevelCard* harmonyVolume_ = nullptr;
    LiveLevelCard* isoVolume_ = nullptr;
    QPushButton* panic_ = nullptr;
};

// The microtuning controls of the window in a dialog; they follow every change made there, on the keys or by a
// controller.
class MicroTunerDialog final : public QDialog {
  public:
    MicroTunerDialog(SynthScreenState& state, QWidget* parent = nullptr);

  private:
    shell::Subscription changes_;
};

// The live page's action button: 52 high, the label bold; lit in the accent colour, else the tint when given.
// `extraStyle` adds to the button's style (the shortcut bar's wider margin and larger type).
QPushButton* liveActionButton(QWidget* parent, const std::string& key, const QString& label,
                              std::function<void()> action);
void showLiveButtonLit(QPushButton* button, bool lit, const char* tint = nullptr, const QString& extraStyle = {});

} // namespace brovane::synth_screen

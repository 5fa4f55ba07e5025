#pragma once
// The microtuning controls as one widget over the synth window's tuning: the scale row, the one-octave key editor
// with its cent row and help line, the two scan chips and the block chip. It is built once and follows the state in
// place, so it can sit in the synth page's section or in a dialog, and a tap repaints only the keys that changed.
#include "app/synth_panels/microtuning_state.h"

#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace brovane::synth_panels {

// The editor's octave: one child widget per key ("synthScaleNote" + pitch class), each painting its own face.
class MicroKeyEditor final : public QWidget {
  public:
    MicroKeyEditor(MicrotuningState& state, QWidget* parent = nullptr);
    // Takes the state's keys; only the keys whose look changed are repainted.
    void refresh();
    QWidget* key(int pitchClass) const;
    QSize sizeHint() const override { return {280, 70}; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Key;
    void place();

    MicrotuningState& state_;
    std::array<Key*, 12> keys_{};
};

class MicrotuningPanel final : public QWidget {
  public:
    // `dragging` hears the cent slider's press and release, so a host that rebuilds on changes can wait.
    MicrotuningPanel(synth_window::SynthTuning& tuning, QWidget* parent = nullptr,
                     std::function<void(bool)> dragging = {});

    // Shows the state as it is now, changing only what differs.
    void render();
    MicroKeyEditor* keyEditor() const { return editor_; }
    int renders() const { return renders_; }

  private:
    QString tr(const char* source) const;

    MicrotuningState state_;
    shell::Subscription changes_;
    QComboBox* scale_ = nullptr;
    QToolButton* delete_ = nullptr;
    QComboBox* root_ = nullptr;
    QPushButton* quarter_ = nullptr;
    QPushButton* cent_ = nullptr;
    QAbstractButton* fromKeys_ = nullptr;
    MicroKeyEditor* editor_ = nullptr;
    QWidget* centRow_ = nullptr;
    QLabel* centNote_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* centValue_ = nullptr;
    QLabel* help_ = nullptr;
    QAbstractButton* scalaScan_ = nullptr;
    QAbstractButton* tercaScan_ = nullptr;
    QAbstractButton* block_ = nullptr;
    std::vector<ScaleEntry> shownEntries_; // what the scale list holds
    int renders_ = 0;
};

} // namespace brovane::synth_panels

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
    std::array<Key*, 12> m_keys{};
};

class MicrotuningPanel final : public QWidget {
  public:
    // `dragging` hears the cent slider's press and release, so a host that rebuilds on changes can wait.
    MicrotuningPanel(synth_window::SynthTuning& tuning, QWidget* parent = nullptr,
                     std::function<void(bool)> dragging = {});

    // Shows the state as it is now, changing only what differs.
    void render();
    MicroKeyEditor* keyEditor() const { return m_editor; }
    int renders() const { return m_renders; }

  private:
    QString tr(const char* source) const;

    MicrotuningState state_;
    shell::Subscription changes_;
    QComboBox* m_scale = nullptr;
    QToolButton* m_delete = nullptr;
    QComboBox* root_ = nullptr;
    QPushButton* m_quarter = nullptr;
    QPushButton* m_cent = nullptr;
    QAbstractButton* m_fromKeys = nullptr;
    MicroKeyEditor* m_editor = nullptr;
    QWidget* m_centRow = nullptr;
    QLabel* m_centNote = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_centValue = nullptr;
    QLabel* m_help = nullptr;
    QAbstractButton* m_scalaScan = nullptr;
    QAbstractButton* m_tercaScan = nullptr;
    QAbstractButton* m_block = nullptr;
    std::vector<ScaleEntry> m_shownEntries; // what the scale list holds
    int m_renders = 0;
};

} // namespace brovane::synth_panels

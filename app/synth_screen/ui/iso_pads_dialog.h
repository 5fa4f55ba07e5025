#pragma once
// The ISO PADS dialog: the twelve iso pads as one big octave of keys with the drone's Hold, Loop replay, part,
// octave and level. It keeps no state of its own and is redrawn after every change of the window.
#include "app/synth_screen/synth_screen_state.h"

#include <QDialog>

#include <functional>
#include <string>

class QHBoxLayout;
class QScrollArea;

namespace brovane::synth_screen {

// The iso Hold and Loop replay switches and, while looping, the interval choice, keyed prefix + "Hold", "Loop",
// "LoopSec"; each change commits at once.
QHBoxLayout* isoHoldLoopRow(QWidget* parent, SynthScreenState& state, const std::string& prefix);

class IsoPadsDialog final : public QDialog {
  public:
    explicit IsoPadsDialog(SynthScreenState& state, QWidget* parent = nullptr);
    int builds() const { return m_builds; }

  private:
    void build();
    void buildSoon();
    QString tr(const char* source, const shell::TextParams& params = {}) const;

    SynthScreenState& state_;
    shell::Subscription changes_;
    QScrollArea* m_scroll = nullptr;
    bool m_pointerHeld = false;
    bool m_buildQueued = false;
    int m_builds = 0;
};

} // namespace brovane::synth_screen

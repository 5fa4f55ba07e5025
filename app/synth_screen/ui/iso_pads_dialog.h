#pragma once
// The ISO PADS dialog: the twelve iso pads as one big octave of keys with the drone's Hold, Loop replay, part,
// octave and level. It keeps no state of its own and is redrawn after every change of the window.
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"
#include "app/synth_screen/iso_pads.h"
#include "app/synth_screen/live_controls.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QHBoxLayout;
class QScrollArea;

namespace brovane::synth_screen {

// The iso Hold and Loop replay switches and, while looping, the interval choice, keyed prefix + "Hold", "Loop",
// "LoopSec"; each change commits at once.
QHBoxLayout* isoHoldLoopRow(QWidget* parent, IsoPads& pads, const shell::PageContext& context,
                            const std::string& prefix);

// What the dialog needs of the window besides the pads: the language, the redraws and the part list.
struct IsoPadsWindow {
    const shell::PageContext& context;
    std::function<shell::Subscription(std::function<void()> listener)> onChanged;
    std::function<std::vector<LiveControls::IsoPartChoice>()> partChoices;
};
class SynthScreenState;
IsoPadsWindow isoPadsWindowOf(SynthScreenState& state);

class IsoPadsDialog final : public QDialog {
  public:
    IsoPadsDialog(IsoPads& pads, IsoPadsWindow window, QWidget* parent = nullptr);
    int builds() const { return m_builds; }

  private:
    void build();
    void buildSoon();
    QString tr(const char* source, const shell::TextParams& params = {}) const;

    IsoPads& pads_;
    IsoPadsWindow window_;
    shell::Subscription changes_;
    QScrollArea* m_scroll = nullptr;
    bool m_pointerHeld = false;
    bool m_buildQueued = false;
    int m_builds = 0;
};

} // namespace brovane::synth_screen

// The quick play panel: the elements of one style heard at once, without the style player. It shows the style's
// title, the playing element's meter, the tempo and one chip per element; right after it is first shown it plays the
// first variation. The notes go out through a lease of the shared MIDI output (or the opener given), given back
// with its panic when the panel stops or closes. Failures to start show in red under the chips.
#pragma once

#include "app/players/quick_play_panel_state.h"
#include "app/shell/translate.h"

#include <QFrame>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;

namespace brovane::players {

class QuickPlayPanel : public QFrame {
    Q_OBJECT
  public:
    // Without `onClose` the panel has no close button. An empty opener leases the program's shared MIDI output.
    QuickPlayPanel(QuickPlayStyle style, shell::UiThread& ui, const shell::Translator& translate,
                   std::function<void()> onClose = {}, QuickPlayPanelState::LeaseOpener openLease = {},
                   QWidget* parent = nullptr);
    ~QuickPlayPanel() override;

    QuickPlayPanelState& state() { return *m_state; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void render();

    const shell::Translator& m_translate;
    std::unique_ptr<QuickPlayPanelState> m_state;
    bool m_started = false;
    QPushButton* m_stop = nullptr;
    QLabel* m_meter = nullptr;
    QLabel* m_tempo = nullptr;
    QLabel* m_problem = nullptr;
    std::vector<QPushButton*> m_chips;
    shell::Subscription m_changes;
};

} // namespace brovane::players

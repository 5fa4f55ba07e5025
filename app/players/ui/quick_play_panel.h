// The quick play panel: the elements of one style heard at once, without the style player. It shows the style's
// title, the playing element's meter, the tempo with its buttons, the loop switch, the position, one chip per
// element and, on demand, a mixer with a fader and a mute per track and a master; right after it is first shown it
// plays the first variation. The notes go out through a lease of the shared MIDI output (or the opener given), given
// back with its panic when the panel stops or closes. Failures to start show in red under the chips.
#pragma once

#include "app/players/quick_play_panel_state.h"
#include "app/shell/text_params.h"

#include <QFrame>

#include <functional>
#include <memory>
#include <vector>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QWidget;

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
    void buildMixerColumns(const QuickPlayElement* element);
    void renderMixer();

    struct TrackColumn {
        int channel = 0;
        int volume = 100;
        QSlider* fader = nullptr;
        QLabel* value = nullptr;
        QPushButton* mute = nullptr;
    };

    const shell::Translator& m_translate;
    std::unique_ptr<QuickPlayPanelState> m_state;
    bool m_started = false;
    QPushButton* m_stop = nullptr;
    QPushButton* m_loop = nullptr;
    QPushButton* m_mixerButton = nullptr;
    QLabel* m_meter = nullptr;
    QLabel* m_tempo = nullptr;
    QProgressBar* m_position = nullptr;
    QWidget* m_mixer = nullptr;
    QHBoxLayout* m_mixerRow = nullptr;
    QSlider* m_master = nullptr;
    QLabel* m_masterValue = nullptr;
    std::vector<QWidget*> m_columnWidgets;
    std::vector<TrackColumn> m_columns;
    const QuickPlayElement* m_columnsOf = nullptr;
    bool m_columnsBuilt = false;
    QLabel* m_problem = nullptr;
    std::vector<QPushButton*> m_chips;
    shell::Subscription m_changes;
};

} // namespace brovane::players

// The player card of one decoded style, shown in a dialog: its title, the USER Sounds it calls, the element and
// chord variation to play, and play and stop. The card plays through an output leased only while it plays (the
// shared MIDI output in the program), and silences every channel when it stops or closes.
#pragma once

#include "app/players/element_player_state.h"
#include "app/shell/text_params.h"

#include <QFrame>

#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace brovane::players {

struct ElementPlayerParams {
    std::string title;
    std::shared_ptr<const formats::SetStyle> style;
    ElementPlayerState::Log log;
    std::vector<std::string> soundLines;
    // Empty: the program's shared MIDI output.
    ElementPlayerState::PortOpener openPort;
};

class ElementPlayerPanel : public QFrame {
    Q_OBJECT
  public:
    ElementPlayerPanel(ElementPlayerParams params, shell::UiThread& ui, const shell::Translator& translate,
                       QWidget* parent = nullptr);
    ~ElementPlayerPanel() override;

    ElementPlayerState& state() { return *m_state; }

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    void render();

    const shell::Translator& m_translate;
    std::unique_ptr<ElementPlayerState> m_state;
    QComboBox* m_elements = nullptr;
    QComboBox* m_variations = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_problem = nullptr;
    shell::Subscription m_changes;
};

// The leased shared MIDI output, as the program's player cards open it.
std::unique_ptr<devices::MidiOutPort> leaseSharedMidiOutput();

} // namespace brovane::players

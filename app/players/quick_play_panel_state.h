#pragma once
// The quick play panel's state: one element of a style played in a loop at the style's tempo through an output
// leased only while it plays (the shared MIDI output in the program). Each start first sends every track's volume
// (CC 7), then the element's MIDI; stopping stops the player and releases the lease, whose release silences the
// output. A failure to start (no output, a port that refuses a message, an element whose MIDI cannot be built) is
// kept as the panel's error text and leaves it stopped. UI thread only.
#include "app/devices/midi_out_port.h"
#include "app/players/midi_player.h"
#include "app/players/player_lease.h"
#include "app/players/quick_play_style.h"
#include "app/shell/listeners.h"
#include "app/shell/ui_thread.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brovane::players {

class QuickPlayPanelState {
  public:
    // Takes a lease on the output for one playing; its close() gives the lease back. Errors reach playElement().
    using LeaseOpener = std::function<std::unique_ptr<devices::MidiOutPort>()>;

    QuickPlayPanelState(shell::UiThread& ui, QuickPlayStyle style, LeaseOpener openLease);
    ~QuickPlayPanelState();
    QuickPlayPanelState(const QuickPlayPanelState&) = delete;
    QuickPlayPanelState& operator=(const QuickPlayPanelState&) = delete;

    const QuickPlayStyle& style() const { return m_style; }
    int tempo() const { return m_style.tempo; }
    const std::optional<int>& playingIndex() const { return m_playingIndex; }
    bool playing() const { return m_playingIndex.has_value(); }
    const std::optional<std::string>& errorText() const { return m_error; }
    // The playing element's tick, 0 when nothing plays.
    std::int64_t position() const;
    const MidiPlayer* player() const { return m_lease.player(); }

    // What the panel does once it is shown: the element at firstVariationIndex from its start, when there is one.
    void start();
    void playElement(int index);
    // A chip's tap: the playing element stops, another one plays from its start.
    void tapElement(int index);
    void stop();

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    void release();

    shell::UiThread& m_ui;
    QuickPlayStyle m_style;
    PlayerLease m_lease;
    std::optional<int> m_playingIndex;
    std::optional<std::string> m_error;
    shell::Listeners<> m_changes;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // posted work checks the state still exists
};

} // namespace brovane::players

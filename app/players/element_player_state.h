#pragma once
// The state of the player card of one decoded style: which element and chord variation is chosen, and playing that
// element as MIDI through an output that is leased only while it plays. Stopping, and closing the card, silence
// every channel. The card's widget (app/players/ui) only lays this out.
#include "app/devices/midi_out_port.h"
#include "app/formats/set_style.h"
#include "app/players/midi_player.h"
#include "app/players/player_lease.h"
#include "app/shell/listeners.h"
#include "app/shell/ui_thread.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brovane::players {

class ElementPlayerState {
  public:
    // Opens the output for one playing (the program leases the shared MIDI output); errors reach play().
    using PortOpener = std::function<std::unique_ptr<devices::MidiOutPort>()>;
    using Log = std::function<void(const std::string&)>;

    ElementPlayerState(shell::UiThread& ui, std::shared_ptr<const formats::SetStyle> style, PortOpener open, Log log);
    ~ElementPlayerState();
    ElementPlayerState(const ElementPlayerState&) = delete;
    ElementPlayerState& operator=(const ElementPlayerState&) = delete;

    const formats::SetStyle& style() const { return *m_style; }
    // The elements that hold at least one chord variation, in element order; the first is chosen at the start.
    const std::vector<int>& playableElements() const { return m_playable; }
    int element() const { return m_element; }
    int variation() const { return m_variation; }
    int variationCount() const;
    bool canPlay() const { return !m_playable.empty(); }
    bool playing() const { return m_lease.playing(); }
    // The style's tempo, 120 when it stores none.
    double tempo() const;

    // Choosing an element starts at its first chord variation; either choice while playing plays the new choice.
    void chooseElement(int element);
    void chooseVariation(int variation);
    // Plays the chosen element and variation in a loop; a failure is logged as "Gabim: {e}" and nothing plays.
    void play();
    // All notes off and all sound off, then the output is given back.
    void stop();

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    shell::UiThread& m_ui;
    std::shared_ptr<const formats::SetStyle> m_style;
    Log m_log;
    std::vector<int> m_playable;
    int m_element = 0;
    int m_variation = 0;
    PlayerLease m_lease;
    shell::Listeners<> m_changes;
};

} // namespace brovane::players

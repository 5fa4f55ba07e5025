#pragma once
// The output a player card plays through, leased only while it plays (the shared MIDI output in the program): taken
// on the first start, given back when playing ends, and its giving back silences it. The players' states hold one
// each; none of them opens or closes an output on its own. UI thread only.
#include "app/devices/midi_out_port.h"
#include "app/players/midi_player.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace brovane::players {

// What a player shows when its output did not open: what happened and where to choose another output.
inline constexpr const char* noMidiOutputText = "Asnjë dalje MIDI nuk është e hapur. Zgjidhni një te faqja \"Audio / "
                                                "MIDI\" (butoni në shiritin e ekranit kryesor).";

// The output did not open (none is there, or the device refused it); what() keeps the device layer's own text for
// the log, the screen shows noMidiOutputText.
class NoMidiOutput : public std::runtime_error {
  public:
    explicit NoMidiOutput(const std::string& detail) : std::runtime_error(detail) {}
};

class PlayerLease {
  public:
    using Opener = std::function<std::unique_ptr<devices::MidiOutPort>()>;

    explicit PlayerLease(Opener open) : m_open(std::move(open)) {}
    // Gives the output back; a failure then has no one left to hear it.
    ~PlayerLease() { release(); }
    PlayerLease(const PlayerLease&) = delete;
    PlayerLease& operator=(const PlayerLease&) = delete;

    // The leased output, taken now when none is held. An opener that fails throws NoMidiOutput with its text, and
    // nothing is held then.
    devices::MidiOutPort& output();
    bool leased() const { return m_output != nullptr; }

    // The player that plays through output() from now on; the one before must have been stopped.
    MidiPlayer& hold(std::unique_ptr<MidiPlayer> player);
    MidiPlayer* player() const { return m_player.get(); }
    bool playing() const { return m_player && m_player->running(); }
    // Stops the player and lets it go, keeping the output for the next one. Its error passes through; it is gone all
    // the same.
    void stopPlayer();

    // stopAndRelease: the player stopped, the output given back; the first failure's text, none when both went well.
    std::optional<shell::FailureText> release();

  private:
    Opener m_open;
    std::unique_ptr<devices::MidiOutPort> m_output;
    std::unique_ptr<MidiPlayer> m_player;
};

} // namespace brovane::players

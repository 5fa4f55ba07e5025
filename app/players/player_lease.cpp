#include "app/players/player_lease.h"

#include <stdexcept>
#include <utility>

namespace brovane::players {

devices::MidiOutPort& PlayerLease::output()
{
    if (!m_output) {
        if (!m_open)
            throw std::logic_error("no MIDI output to lease");
        try {
            m_output = m_open();
        }
        catch (const std::exception& e) {
            throw NoMidiOutput(e.what());
        }
        if (!m_output)
            throw NoMidiOutput("no MIDI output");
    }
    return *m_output;
}

MidiPlayer& PlayerLease::hold(std::unique_ptr<MidiPlayer> player)
{
    m_player = std::move(player);
    return *m_player;
}

void PlayerLease::stopPlayer()
{
    if (std::unique_ptr<MidiPlayer> stopping = std::move(m_player))
        stopping->stop();
}

std::optional<shell::FailureText> PlayerLease::release()
{
    return stopAndRelease(m_player, m_output);
}

} // namespace brovane::players

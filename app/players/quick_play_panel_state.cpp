#include "app/players/quick_play_panel_state.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace brovane::players {

QuickPlayPanelState::QuickPlayPanelState(shell::UiThread& ui, QuickPlayStyle style, LeaseOpener openLease)
    : m_ui(ui), m_style(std::move(style)), m_lease(std::move(openLease))
{
}

QuickPlayPanelState::~QuickPlayPanelState()
{
    release();
}

std::int64_t QuickPlayPanelState::position() const
{
    return m_lease.playing() ? m_lease.player()->position() : 0;
}

void QuickPlayPanelState::start()
{
    if (!m_style.elements.empty())
        playElement(firstVariationIndex(m_style));
}

void QuickPlayPanelState::playElement(int index)
{
    if (index < 0 || index >= static_cast<int>(m_style.elements.size()))
        return;
    const QuickPlayElement& element = m_style.elements[static_cast<std::size_t>(index)];
    try {
        m_lease.stopPlayer();
        devices::MidiOutPort& output = m_lease.output();
        if (!element.midi)
            throw std::logic_error("Elementi s'ka MIDI.");
        const formats::MidiFile file = element.midi();
        // The volumes first: the element's own MIDI may not set them, and the previous element's must not stay.
        for (const QuickPlayTrack& track : element.tracks)
            output.send({static_cast<std::uint8_t>(0xB0 | (track.channel & 0x0F)), 7,
                         static_cast<std::uint8_t>(std::clamp(track.volume, 0, 127))});
        auto player =
            std::make_unique<MidiPlayer>(m_ui, output, file, static_cast<double>(m_style.tempo), 0, element.length);
        player->onError = [this, alive = std::weak_ptr<int>(m_alive)](const std::string& text) {
            // Posted: the player that reports is still on the stack.
            m_ui.post([this, alive, text] {
                if (alive.expired())
                    return;
                stop();
                m_error = text;
                m_changes.notify();
            });
        };
        MidiPlayer& playing = m_lease.hold(std::move(player));
        m_playingIndex = index;
        playing.play(0);
        m_error.reset();
    }
    catch (const std::exception& e) {
        m_error = e.what();
        release();
    }
    m_changes.notify();
}

void QuickPlayPanelState::tapElement(int index)
{
    if (m_playingIndex == index)
        stop();
    else
        playElement(index);
}

void QuickPlayPanelState::stop()
{
    release();
    m_changes.notify();
}

void QuickPlayPanelState::release()
{
    m_playingIndex.reset();
    // Giving the lease back silences the output.
    if (auto failure = m_lease.release(); failure && !m_error)
        m_error = std::move(failure);
}

} // namespace brovane::players

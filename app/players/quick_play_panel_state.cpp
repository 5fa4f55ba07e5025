#include "app/players/quick_play_panel_state.h"

#include "app/shell/user_error.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace brovane::players {

namespace {

devices::MidiMessage volumeMessage(int channel, int value)
{
    return {static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)), 7, static_cast<std::uint8_t>(value)};
}

int scaled(int value, double level)
{
    return std::clamp(static_cast<int>(std::lround(value * level)), 0, 127);
}

} // namespace

void TrackVolumeMidiPort::send(const devices::MidiMessage& message)
{
    if (message.size() >= 3 && (message[0] & 0xF0) == 0xB0 && message[1] == 7) {
        devices::MidiMessage changed = message;
        changed.resize(3);
        changed[2] = static_cast<std::uint8_t>(m_volume(message[0] & 0x0F, message[2]));
        m_lease.send(changed);
        return;
    }
    m_lease.send(message);
}

QuickPlayPanelState::QuickPlayPanelState(shell::UiThread& ui, QuickPlayStyle style, LeaseOpener openLease)
    : m_ui(ui), m_style(std::move(style)), m_lease(std::move(openLease)), m_tempo(m_style.tempo)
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

std::optional<int> QuickPlayPanelState::fader(int channel) const
{
    if (auto at = m_faders.find(channel); at != m_faders.end())
        return at->second;
    return std::nullopt;
}

const QuickPlayElement* QuickPlayPanelState::displayedElement() const
{
    if (m_style.elements.empty())
        return nullptr;
    const int index = m_playingIndex.value_or(firstVariationIndex(m_style));
    return &m_style.elements.at(static_cast<std::size_t>(index));
}

int QuickPlayPanelState::trackVolume(int channel, int fallback) const
{
    return scaled(fader(channel).value_or(fallback), m_masterLevel);
}

void QuickPlayPanelState::start()
{
    if (!m_style.elements.empty())
        playElement(firstVariationIndex(m_style));
}

void QuickPlayPanelState::playElement(int index, std::int64_t from)
{
    if (index < 0 || index >= static_cast<int>(m_style.elements.size()))
        return;
    const QuickPlayElement& element = m_style.elements[static_cast<std::size_t>(index)];
    try {
        if (m_refresh != 0) {
            m_ui.cancel(m_refresh);
            m_refresh = 0;
        }
        m_lease.stopPlayer();
        devices::MidiOutPort& output = m_lease.output();
        if (!element.midi)
            throw std::logic_error("Elementi s'ka MIDI.");
        const formats::MidiFile file = element.midi();
        m_volumePort = std::make_unique<TrackVolumeMidiPort>(
            output, [this](int channel, int value) { return trackVolume(channel, value); });
        // The volumes first: the element's own MIDI may not set them, and the previous element's must not stay.
        for (const QuickPlayTrack& track : element.tracks) {
            const int channel = track.channel & 0x0F;
            if (!m_faders.contains(channel)) {
                m_faders[channel] = std::clamp(track.volume, 0, 127);
                m_faderOrder.push_back(channel);
            }
            output.send(volumeMessage(channel, scaled(m_faders[channel], m_masterLevel)));
        }
        auto player = std::make_unique<MidiPlayer>(m_ui, *m_volumePort, file, static_cast<double>(m_tempo), 0,
                                                   element.length, m_loop);
        player->setMutedChannels(m_muted);
        m_lengthShown = std::max<std::int64_t>(player->length(), 1);
        const auto alive = std::weak_ptr<int>(m_alive);
        // Both posted: the player that reports is still on the stack.
        player->onError = [this, alive](const shell::FailureText& failure) {
            m_ui.post([this, alive, failure] {
                if (alive.expired())
                    return;
                stop();
                m_error = failure;
                m_changes.notify();
            });
        };
        player->onEnd = [this, alive] {
            m_ui.post([this, alive] {
                if (!alive.expired())
                    stop();
            });
        };
        MidiPlayer& playing = m_lease.hold(std::move(player));
        m_playingIndex = index;
        playing.play(from);
        m_error.reset();
        m_refresh = m_ui.startRepeating(kRefresh, [this] { m_changes.notify(); });
    }
    catch (const NoMidiOutput&) {
        m_error = shell::FailureText{noMidiOutputText, {}};
        release();
    }
    catch (const std::exception& e) {
        m_error = shell::userErrorSource(e);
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
    if (m_refresh != 0) {
        m_ui.cancel(m_refresh);
        m_refresh = 0;
    }
    m_playingIndex.reset();
    // Giving the lease back silences the output.
    if (auto failure = m_lease.release(); failure && !m_error)
        m_error = std::move(failure);
    m_volumePort.reset();
}

void QuickPlayPanelState::restartFromPosition()
{
    const std::int64_t from = m_lease.player() ? m_lease.player()->position() : 0;
    if (m_playingIndex)
        playElement(*m_playingIndex, from);
    else
        m_changes.notify();
}

void QuickPlayPanelState::setTempo(int bpm)
{
    m_tempo = std::clamp(bpm, kMinTempo, kMaxTempo);
    restartFromPosition();
}

void QuickPlayPanelState::toggleLoop()
{
    m_loop = !m_loop;
    restartFromPosition();
}

void QuickPlayPanelState::toggleMixer()
{
    m_mixerShown = !m_mixerShown;
    m_changes.notify();
}

void QuickPlayPanelState::sendVolume(int channel, int value)
{
    if (!m_lease.leased())
        return;
    try {
        m_lease.output().send(volumeMessage(channel, value));
    }
    catch (const std::exception& e) {
        // A port that refuses a fader's message fails the playing the same way as a player's message.
        stop();
        m_error = shell::userErrorSource(e);
    }
}

void QuickPlayPanelState::moveFader(int channel, int value)
{
    channel &= 0x0F;
    value = std::clamp(value, 0, 127);
    if (!m_faders.contains(channel))
        m_faderOrder.push_back(channel);
    m_faders[channel] = value;
    sendVolume(channel, trackVolume(channel, value));
    m_changes.notify();
}

void QuickPlayPanelState::moveMaster(double level)
{
    m_masterLevel = std::clamp(level, 0.0, 1.0);
    for (int channel : m_faderOrder)
        sendVolume(channel, scaled(m_faders[channel], m_masterLevel));
    m_changes.notify();
}

void QuickPlayPanelState::toggleMute(int channel)
{
    channel &= 0x0F;
    if (!m_muted.erase(channel))
        m_muted.insert(channel);
    if (MidiPlayer* player = m_lease.player()) {
        try {
            player->setMutedChannels(m_muted);
        }
        catch (const std::exception& e) {
            stop();
            m_error = shell::userErrorSource(e);
        }
    }
    m_changes.notify();
}

} // namespace brovane::players

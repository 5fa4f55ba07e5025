#include "app/viewers/pad_preview.h"

#include "app/shell/translate.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace brovane::viewers {

int padNoteCount(const merge::PadContent& pad)
{
    int count = 0;
    for (const formats::MidiTrack& track : pad.midi.tracks)
        for (const formats::MidiEvent& event : track.events)
            if (event.status >= 0x90 && event.status <= 0x9F && event.data.size() >= 2 && event.data[1] >= 1)
                ++count;
    return count;
}

std::string padSoundText(const merge::PadContent& pad)
{
    if (!pad.sound)
        return "—";
    return std::to_string(pad.sound->msb) + "/" + std::to_string(pad.sound->lsb) + "/" +
           std::to_string(pad.sound->program);
}

PadPreviewState::PadPreviewState(shell::UiThread& ui, std::string title, merge::PadContent pad, LeaseOpener openLease,
                                 OutputLister listOutputs)
    : m_ui(ui), m_title(std::move(title)), m_pad(std::move(pad)), m_openLease(std::move(openLease)),
      m_listOutputs(std::move(listOutputs))
{
}

PadPreviewState::~PadPreviewState()
{
    release();
}

void PadPreviewState::play()
{
    release();
    try {
        if (m_listOutputs && m_listOutputs().empty()) {
            m_error = shell::FailureText{"Asnjë dalje MIDI në këtë kompjuter.", {}};
            release();
            m_changes.notify();
            return;
        }
        m_output = m_openLease();
        const std::int64_t length = std::max<std::int64_t>(1, m_pad.length);
        auto player = std::make_unique<players::MidiPlayer>(m_ui, *m_output, m_pad.midi, m_tempo, 0, length, true);
        player->play(0);
        m_player = std::move(player);
        m_error.reset();
    }
    catch (const std::exception& e) {
        m_error = shell::userErrorSource(e);
        release();
    }
    m_changes.notify();
}

void PadPreviewState::stop()
{
    release();
    m_changes.notify();
}

void PadPreviewState::release()
{
    if (auto failure = players::stopAndRelease(m_player, m_output))
        m_error = std::move(failure);
}

void PadPreviewState::togglePlay()
{
    if (playing())
        stop();
    else
        play();
}

void PadPreviewState::onTempoChanged(double value)
{
    m_tempo = std::clamp(value, kMinTempo, kMaxTempo);
    m_changes.notify();
}

void PadPreviewState::onTempoChangeEnd()
{
    if (playing())
        play();
    else
        m_changes.notify();
}

} // namespace brovane::viewers

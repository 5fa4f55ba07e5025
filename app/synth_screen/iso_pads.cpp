/*
 * Sounds a held set of pitch classes on one channel of its own and can strike them again on a
 * timer. Presses go through pointer() or toggle(), which change the set inside the change link and
 * emit the matching note. A new part or octave silences the held notes, alters the fields and
 * sounds the notes again, since the note emitted depends on the octave. The loop timer runs
 * whether or not pads are held: a tick replays whatever is held at that moment.
 */
#include "app/synth_screen/iso_pads.h"

#include "app/synth_model/performance_map.h"
#include "app/synth_window/synth_window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>

namespace brovane::synth_screen {

using synth_window::isoChannelPart;

IsoPads::IsoPads(shell::UiThread& uiThread, std::weak_ptr<const bool> alive, Links links)
    : m_uiThread(uiThread), m_alive(std::move(alive)), m_links(std::move(links))
{
}

IsoPads::~IsoPads()
{
    // The timer's callback holds `this`, so it is cancelled before the members go.
    stopLoopTimer();
}

int IsoPads::sourcePart() const
{
    if (m_links.partPlayable(m_part))
        return m_part;
    return m_links.currentPart();
}

// Octave 3 and pitch class 0 give 3 * 12 + 0 + 12 = 48; the highest pad, octave 7 and pitch class
// 11, gives 107.
int IsoPads::noteFor(int pitchClass) const
{
    return std::clamp(m_octave * 12 + pitchClass + 12, 0, 127);
}

void IsoPads::prepareChannel()
{
    ++m_preparations;
    m_links.prepareChannel(sourcePart());
}

void IsoPads::soundOn()
{
    if (m_pads.empty())
        return;
    prepareChannel();
    for (const int pc : m_pads)
        m_links.emit({0x90 | isoChannelPart, noteFor(pc), 100, pc + 10});
}

void IsoPads::soundOff()
{
    // The fourth value matches the one soundOn() sent: pitch class 4 carries 14 both times.
    for (const int pc : m_pads)
        m_links.emit({0x80 | isoChannelPart, noteFor(pc), 0, pc + 10});
}

void IsoPads::toggle(int pitchClass)
{
    if (pitchClass < 0 || pitchClass > 11)
        return;
    m_links.change([&] {
        if (m_pads.erase(pitchClass)) {
            m_links.emit({0x80 | isoChannelPart, noteFor(pitchClass), 0, pitchClass + 10});
            return;
        }
        // Only the first pad prepares the channel; pads added to a sounding set join the channel
        // as it is.
        if (m_pads.empty())
            prepareChannel();
        m_pads.insert(pitchClass);
        m_links.emit({0x90 | isoChannelPart, noteFor(pitchClass), 100, pitchClass + 10});
    });
}

void IsoPads::pointer(int pitchClass, bool down)
{
    if (m_hold)
        return;
    // Toggling only on a difference keeps a repeated press from releasing the pad.
    if (m_pads.contains(pitchClass) != down)
        toggle(pitchClass);
}

void IsoPads::clear()
{
    soundOff();
    m_links.change([&] { m_pads.clear(); });
}

void IsoPads::setSource(std::optional<int> part, std::optional<int> octave)
{
    // Must come before the octave changes: pad 0 at octave 3 started note 48, and after a move to
    // octave 4 noteFor() gives 60, which would leave 48 sounding.
    soundOff();
    m_links.change([&] {
        if (part && *part >= 0 && *part < synth_model::synthPartCount)
            m_part = *part;
        if (octave)
            m_octave = std::clamp(*octave, 0, 7);
    });
    soundOn();
}

void IsoPads::setVolume(double level)
{
    const double kept = std::clamp(level, 0.0, 1.0);
    m_links.levelChanged(kept);
    m_links.change([&] { m_volume = kept; });
}

void IsoPads::setOptions(std::optional<bool> hold, std::optional<bool> loop, std::optional<double> loopSeconds)
{
    if (hold && !*hold && m_hold)
        clear();
    m_links.change([&] {
        if (hold)
            m_hold = *hold;
        if (loop)
            m_loop = *loop;
        if (loopSeconds)
            m_loopSeconds = std::clamp(*loopSeconds, 0.5, 60.0);
    });
    // Runs after the change so that the timer takes the new loop flag and length; even a call that
    // only sets hold starts the period afresh.
    restartLoopTimer();
}

void IsoPads::stopLoopTimer()
{
    if (m_loopTimer)
        m_uiThread.cancel(*m_loopTimer);
    m_loopTimer.reset();
}

void IsoPads::restartLoopTimer()
{
    stopLoopTimer();
    if (!m_loop)
        return;
    const auto period = std::chrono::milliseconds(std::lround(m_loopSeconds * 1000));
    m_loopTimer = m_uiThread.startRepeating(period, [this, alive = m_alive] {
        const auto mounted = alive.lock();
        if (mounted && *mounted)
            loopTick();
    });
}

void IsoPads::loopTick()
{
    if (m_pads.empty())
        return;
    ++m_loopCount;
    soundOff();
    soundOn();
}

void IsoPads::togglePanelOpen()
{
    m_links.change([&] { m_panelOpen = !m_panelOpen; });
}

void IsoPads::writeTo(nlohmann::ordered_json& m) const
{
    m["isoPads"] = m_pads;
    m["isoPart"] = m_part;
    m["isoOct"] = m_octave;
    m["isoVol"] = m_volume;
    m["isoHold"] = m_hold;
    m["isoLoop"] = m_loop;
    m["isoLoopSec"] = m_loopSeconds;
}

void IsoPads::readFrom(const nlohmann::ordered_json& m)
{
    using synth_model::flagAt, synth_model::numberAt, synth_model::wholeAt;
    m_part = std::clamp(wholeAt(m, "isoPart").value_or(synth_model::lowerPart), 0, synth_model::lowerPart);
    m_octave = std::clamp(wholeAt(m, "isoOct").value_or(3), 0, 7);
    m_volume = std::clamp(numberAt(m, "isoVol").value_or(0.8), 0.0, 1.0);
    // A missing flag leaves hold on here and loop off on the next line.
    m_hold = flagAt(m, "isoHold") != false;
    m_loop = flagAt(m, "isoLoop") == true;
    m_loopSeconds = std::clamp(numberAt(m, "isoLoopSec").value_or(4.0), 0.5, 60.0);
    restartLoopTimer();
    m_pads.clear();
    // The range is tested on 64 bits before narrowing, so 4294967299 is dropped instead of
    // wrapping to 3.
    if (const auto pads = m.find("isoPads"); pads != m.end() && pads->is_array())
        for (const auto& pad : *pads)
            if (pad.is_number_integer() && pad.get<std::int64_t>() >= 0 && pad.get<std::int64_t>() <= 11)
                m_pads.insert(pad.get<int>());
}

} // namespace brovane::synth_screen

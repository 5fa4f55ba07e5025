/*
 * Turns elapsed time into sequencer ticks and sends what the sequencer returns. start() sends the
 * first messages and starts the clock, whose steps run onTick(); that advances the sequencer and
 * passes the result to sendAll(), which sends each message and then records it. A failed send sets
 * error_, and from then on both send methods return at once until start() or init() clears it. The
 * recording takes its times from m_tickCount.
 */
#include "app/players/style_playback.h"

#include "app/shell/user_error.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace brovane::players {

namespace {

constexpr double kTicksPerQuarter = 384.0;

} // namespace

double initialStyleTempo(const formats::SetStyle* style)
{
    try {
        if (style)
            if (const std::optional<int> tempo = style->tempo())
                return *tempo;
    }
    catch (const std::exception&) {
        // Damaged settings: the usual tempo.
    }
    return 110.0;
}

std::unique_ptr<StylePlayback> StylePlayback::open(devices::MidiOutputs& outputs, shell::UiThread& ui,
                                                   std::shared_ptr<const formats::SetStyle> style,
                                                   std::size_t outputIndex, double tempoBpm)
{
    // The send function keeps a bare pointer to the port. Moving the unique_ptr into m_ownPort
    // does not move the port itself, so the pointer stays good as long as the playback owns it.
    std::unique_ptr<devices::MidiOutPort> port = outputs.openMidiOutput(outputIndex);
    devices::MidiOutPort* target = port.get();
    auto playback = std::make_unique<StylePlayback>(
        ui, std::move(style), [target](const devices::MidiMessage& m) { target->send(m); }, tempoBpm);
    playback->m_ownPort = std::move(port);
    return playback;
}

StylePlayback::StylePlayback(shell::UiThread& ui, std::shared_ptr<const formats::SetStyle> style, Send send,
                             double tempoBpm)
    : m_clock(ui)
{
    init(std::move(style), std::move(send), tempoBpm);
}

void StylePlayback::init(std::shared_ptr<const formats::SetStyle> style, Send send, double tempoBpm)
{
    m_clock.stop();
    m_sequencer.init(std::move(style));
    m_send = std::move(send);
    m_tempoBpm = tempoBpm;
    m_tickCount = 0;
    m_tickRemainder = 0.0;
    m_lastElapsedMs = 0;
    m_paused = false;
    error_.reset();
    m_recording.reset();
}

void StylePlayback::start()
{
    if (m_sequencer.playing())
        return;
    error_.reset();
    m_paused = false;
    sendAll(m_sequencer.start());
    if (error_)
        return; // the failure stopped the sequencer; no clock for it
    m_tickRemainder = 0.0;
    startClock();
}

void StylePlayback::startClock()
{
    // The clock counts from its own start, so the last reading has to go back to 0 with it; an old
    // reading would make the first step negative.
    m_lastElapsedMs = 0;
    m_clock.start([this] { onTick(); });
}

void StylePlayback::pause()
{
    if (!m_sequencer.playing() || m_paused)
        return;
    m_clock.stop();
    // The sequencer still counts as playing while paused; m_paused alone tells the two apart, and
    // resume() needs both.
    sendAll(m_sequencer.releaseAll());
    m_paused = true;
}

void StylePlayback::resume()
{
    if (!m_sequencer.playing() || !m_paused)
        return;
    m_paused = false;
    startClock(); // the fraction of a tick carried before the pause is kept
}

void StylePlayback::togglePause()
{
    if (m_paused)
        resume();
    else
        pause();
}

void StylePlayback::onTick()
{
    const std::int64_t now = m_clock.elapsedMs();
    // A tempo that is not a positive number lets no time pass rather than make a count of ticks out of nothing.
    const double tempo = std::isfinite(m_tempoBpm) && m_tempoBpm > 0 ? m_tempoBpm : 0.0;
    // At 120 bpm a step of 4 ms is worth 4 * 120 * 384 / 60000 = 3.072 ticks: 3 are played and
    // 0.072 is carried. At 30 bpm it is worth 0.768, so the first step plays nothing and the
    // second reaches 1.536 and plays one tick.
    const double x = m_tickRemainder + static_cast<double>(now - m_lastElapsedMs) * tempo * kTicksPerQuarter / 60000.0;
    m_tickRemainder = x;
    m_lastElapsedMs = now;
    const double whole = std::floor(x);
    if (whole <= 0)
        return;
    const auto n = static_cast<std::int64_t>(whole);
    m_tickRemainder = x - whole;
    // Counted before sending, so every message of this step is recorded at the tick where the step
    // ends.
    m_tickCount += n;
    sendAll(m_sequencer.advance(n));
    if (!m_sequencer.playing())
        m_clock.stop();
}

void StylePlayback::halt()
{
    // The sequencer is stopped even after an error, because stop() runs as the argument before
    // sendAll() returns early; only the note-offs are dropped.
    sendAll(m_sequencer.stop());
    m_paused = false;
    m_clock.stop();
}

void StylePlayback::stop()
{
    halt();
    if (m_ownPort)
        m_ownPort->close();
}

void StylePlayback::sendAll(const std::vector<TimedMidiMessage>& messages)
{
    if (error_)
        return;
    for (const TimedMidiMessage& m : messages) {
        try {
            m_send(m.message());
        }
        catch (const std::exception& e) {
            m_sequencer.stop(); // its note-offs would only fail again
            m_clock.stop();
            fail(e);
            return;
        }
        // Reached only after a send that did not throw, so the recording holds what really went
        // out.
        record(m.data.data(), m.size);
    }
}

void StylePlayback::sendMessage(const devices::MidiMessage& message)
{
    if (error_)
        return;
    try {
        m_send(message);
    }
    catch (const std::exception& e) {
        fail(e);
        return;
    }
    record(message.data(), message.size());
}

shell::FailureText midiOutputFailure(const std::exception& error)
{
    return {std::string(kMidiOutputFailed), shell::nestedText("e", shell::userErrorSource(error))};
}

void StylePlayback::fail(const std::exception& e)
{
    error_ = midiOutputFailure(e);
    if (onError)
        onError(*error_);
}

void StylePlayback::record(const std::uint8_t* bytes, std::size_t size)
{
    if (!m_recording || size == 0)
        return;
    formats::MidiEvent event;
    event.tick = m_tickCount;
    event.status = bytes[0];
    event.data.assign(bytes + 1, bytes + size);
    m_recording->push_back(std::move(event));
}

std::optional<formats::MidiFile> StylePlayback::takeRecording()
{
    // Moving from an optional leaves it engaged, so the reset below is what makes recording()
    // false again.
    std::optional<std::vector<formats::MidiEvent>> events = std::move(m_recording);
    m_recording.reset();
    if (!events || events->empty())
        return std::nullopt;
    // Removes the silence before the first event: ticks 1000 and 1384 become 0 and 384.
    const std::int64_t first = events->front().tick;
    for (formats::MidiEvent& e : *events)
        e.tick -= first;
    return tempoTrackFile(m_tempoBpm, 384, std::move(*events));
}

formats::MidiFile tempoTrackFile(double tempoBpm, int division, std::vector<formats::MidiEvent> events)
{
    // The tempo field holds 24 bits; a tempo that is not a positive number would have no length of quarter note.
    const double quarter = std::isfinite(tempoBpm) && tempoBpm > 0 ? std::round(60000000.0 / tempoBpm) : 0xFFFFFF;
    // 120 bpm gives 500000 microseconds per quarter, written below as the bytes 07 A1 20. Tempos
    // under about 3.58 bpm would need more than 24 bits and stay at the largest value.
    const auto us = static_cast<int>(std::clamp(quarter, 1.0, static_cast<double>(0xFFFFFF)));
    formats::MidiTrack track;
    track.events.reserve(events.size() + 1);
    track.events.push_back(formats::MidiEvent{0, 0xFF, {(us >> 16) & 0xFF, (us >> 8) & 0xFF, us & 0xFF}, 0x51});
    std::move(events.begin(), events.end(), std::back_inserter(track.events));
    formats::MidiFile file;
    file.format = 0;
    file.division = division;
    file.tracks.push_back(std::move(track));
    return file;
}

} // namespace brovane::players

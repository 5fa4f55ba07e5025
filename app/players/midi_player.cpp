#include "app/players/midi_player.h"

#include <algorithm>
#include <cmath>

namespace brovane::players {

namespace {

constexpr std::int64_t kMaxBars = 1048576;

bool isNote(const formats::MidiEvent& event)
{
    const int kind = event.status & 0xF0;
    return kind == 0x80 || kind == 0x90;
}

} // namespace

MidiPlayer::MidiPlayer(shell::UiThread& ui, devices::MidiOutPort& output, const formats::MidiFile& file,
                       double tempoBpm, std::int64_t loopStart, std::optional<std::int64_t> length, bool loop)
    : m_ui(ui), m_output(output), m_tempo(tempoBpm), m_loop(loop), m_length(length ? *length : defaultLength(file))
{
    for (const formats::MidiTrack& track : file.tracks)
        for (const formats::MidiEvent& event : track.events)
            if (event.status >= 0x80 && event.status < 0xF0)
                m_events.push_back(event);
    std::stable_sort(m_events.begin(), m_events.end(),
                     [](const formats::MidiEvent& a, const formats::MidiEvent& b) { return a.tick < b.tick; });
    m_ticksPerMs = m_tempo * std::max(1, file.division) / 60000.0;
    m_loopStart = clampLoopStart(loopStart, m_length);
}

MidiPlayer::~MidiPlayer()
{
    if (m_timer != 0)
        m_ui.cancel(m_timer);
}

std::int64_t MidiPlayer::defaultLength(const formats::MidiFile& file)
{
    const std::int64_t bar = 4 * static_cast<std::int64_t>(std::max(1, file.division));
    std::int64_t last = 0;
    for (const formats::MidiTrack& track : file.tracks)
        for (const formats::MidiEvent& event : track.events)
            last = std::max(last, event.tick);
    const std::int64_t bars = std::clamp<std::int64_t>((last + bar - 1) / bar, 1, kMaxBars);
    return bars * bar;
}

std::int64_t MidiPlayer::clampLoopStart(std::int64_t loopStart, std::int64_t length)
{
    return length < 1 ? 0 : std::clamp<std::int64_t>(loopStart, 0, length - 1);
}

std::size_t MidiPlayer::firstEventAtOrAfter(std::int64_t tick) const
{
    return static_cast<std::size_t>(
        std::lower_bound(m_events.begin(), m_events.end(), tick,
                         [](const formats::MidiEvent& event, std::int64_t t) { return event.tick < t; }) -
        m_events.begin());
}

void MidiPlayer::send(const formats::MidiEvent& event)
{
    devices::MidiMessage message;
    message.reserve(event.data.size() + 1);
    message.push_back(static_cast<std::uint8_t>(event.status));
    for (int byte : event.data)
        message.push_back(static_cast<std::uint8_t>(byte));
    m_output.send(message);
}

double MidiPlayer::tickNow() const
{
    const auto elapsed =
        running() ? std::chrono::duration_cast<std::chrono::microseconds>(m_ui.now() - m_startedAt) : m_held;
    return static_cast<double>(m_startTick - m_countIn) + elapsed.count() * m_ticksPerMs / 1000.0 -
           static_cast<double>(m_loopsDone) * static_cast<double>(m_length - m_loopStart);
}

bool MidiPlayer::isCountingIn() const
{
    return running() && m_loopsDone == 0 && tickNow() < static_cast<double>(m_startTick);
}

std::int64_t MidiPlayer::position() const
{
    if (!running() || isCountingIn())
        return m_startTick;
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(tickNow())), 0, m_length);
}

void MidiPlayer::stop()
{
    if (m_timer != 0) {
        m_held = std::chrono::duration_cast<std::chrono::microseconds>(m_ui.now() - m_startedAt);
        m_ui.cancel(m_timer);
        m_timer = 0;
    }
    m_sounding.clear();
    devices::sendMidiPanic(m_output);
}

void MidiPlayer::play(std::int64_t from, std::int64_t countIn)
{
    stop();
    m_startTick = std::clamp<std::int64_t>(from, 0, m_length);
    m_countIn = std::max<std::int64_t>(0, countIn);
    m_loopsDone = 0;
    // Controllers and programs in force at the start go out first; a start at 0 sends its own later too.
    for (const formats::MidiEvent& event : m_events) {
        if (event.tick > m_startTick)
            break;
        if (isNote(event))
            continue;
        if (event.tick < m_startTick || m_startTick == 0)
            send(event);
    }
    m_nextIndex = firstEventAtOrAfter(m_startTick);
    m_held = std::chrono::microseconds{0};
    m_startedAt = m_ui.now();
    m_timer = m_ui.startRepeating(kInterval, [this] { pump(); });
    pump();
}

void MidiPlayer::pump()
{
    if (!running())
        return;
    try {
        step();
    }
    catch (const std::exception& e) {
        // The panic would fail the same way: the timer just stops.
        m_held = std::chrono::duration_cast<std::chrono::microseconds>(m_ui.now() - m_startedAt);
        m_ui.cancel(m_timer);
        m_timer = 0;
        m_sounding.clear();
        if (onError)
            onError(e.what());
    }
}

void MidiPlayer::step()
{
    double now = tickNow();
    // A loop shorter than one timer period is not caught up in one go: the next run goes on from here.
    for (int pass = 0; pass < 4; ++pass) {
        while (m_nextIndex < m_events.size()) {
            const formats::MidiEvent& event = m_events[m_nextIndex];
            if (static_cast<double>(event.tick) > now || (m_loop && event.tick >= m_length))
                break;
            ++m_nextIndex;
            send(event);
            const int kind = event.status & 0xF0;
            const int channel = event.status & 0x0F;
            if (kind == 0x90 && event.data.size() >= 2 && event.data[1] > 0)
                m_sounding.insert({channel, event.data[0]});
            else if (isNote(event) && !event.data.empty())
                m_sounding.erase({channel, event.data[0]});
        }
        if (now < static_cast<double>(m_length))
            return;
        if (!m_loop) {
            stop();
            if (onEnd)
                onEnd();
            return;
        }
        ++m_loopsDone;
        for (const auto& [channel, note] : m_sounding)
            m_output.send({static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note), 0});
        m_sounding.clear();
        m_nextIndex = firstEventAtOrAfter(m_loopStart);
        now = tickNow();
    }
}

std::optional<std::string> stopAndRelease(std::unique_ptr<MidiPlayer>& player,
                                          std::unique_ptr<devices::MidiOutPort>& output)
{
    std::optional<std::string> failure;
    if (std::unique_ptr<MidiPlayer> stopping = std::move(player)) {
        try {
            stopping->stop();
        }
        catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (std::unique_ptr<devices::MidiOutPort> giving = std::move(output)) {
        try {
            giving->close();
        }
        catch (const std::exception& e) {
            if (!failure)
                failure = e.what();
        }
    }
    return failure;
}

} // namespace brovane::players

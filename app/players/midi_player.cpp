#include "app/players/midi_player.h"

#include "app/players/audio_click.h"
#include "app/shell/user_error.h"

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
    : audioClick(playAudioClick), m_ui(ui), m_output(output), m_events(mergedEvents(file)), m_tempo(tempoBpm),
      m_ticksPerQuarter(file.division), m_loop(loop), m_length(length ? *length : defaultLength(file))
{
    m_ticksPerMs = m_tempo * std::max(1, file.division) / 60000.0;
    m_loopStart = clampLoopStart(loopStart, m_length);
}

std::vector<formats::MidiEvent> MidiPlayer::mergedEvents(const formats::MidiFile& file)
{
    std::vector<formats::MidiEvent> events;
    for (const formats::MidiTrack& track : file.tracks)
        for (const formats::MidiEvent& event : track.events)
            if (event.status >= 0x80 && event.status < 0xF0)
                events.push_back(event);
    // A note-off goes before everything else of its tick, so that a note struck again at the tick where it ends
    // sounds; the rest keep their track order.
    const auto isNoteOff = [](const formats::MidiEvent& event) {
        const int kind = event.status & 0xF0;
        return kind == 0x80 || (kind == 0x90 && event.data.size() >= 2 && event.data[1] == 0);
    };
    std::stable_sort(events.begin(), events.end(),
                     [&isNoteOff](const formats::MidiEvent& a, const formats::MidiEvent& b) {
                         if (a.tick != b.tick)
                             return a.tick < b.tick;
                         return isNoteOff(a) && !isNoteOff(b);
                     });
    return events;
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

std::size_t MidiPlayer::firstEventAfter(std::int64_t tick) const
{
    return static_cast<std::size_t>(
        std::upper_bound(m_events.begin(), m_events.end(), tick,
                         [](std::int64_t t, const formats::MidiEvent& event) { return t < event.tick; }) -
        m_events.begin());
}

std::int64_t MidiPlayer::firstBeatAtOrAfter(std::int64_t tick) const
{
    if (beatLength <= 0)
        return 0;
    const std::int64_t beats = tick >= 0 ? (tick + beatLength - 1) / beatLength : -((-tick) / beatLength);
    return beats * beatLength;
}

void MidiPlayer::restartClock()
{
    m_held = std::chrono::microseconds{0};
    m_startedAt = m_ui.now();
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

std::int64_t MidiPlayer::countInRemaining() const
{
    if (!isCountingIn())
        return 0;
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(m_startTick) - tickNow()));
}

void MidiPlayer::setMutedChannels(const std::set<int>& channels)
{
    for (int channel : channels)
        if (!m_muted.contains(channel))
            m_output.send({static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)), 123, 0});
    m_muted = channels;
}

void MidiPlayer::releaseSounding()
{
    for (const auto& [channel, note] : m_sounding)
        m_output.send({static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note), 0});
    m_sounding.clear();
}

void MidiPlayer::setLoopRegion(std::int64_t loopStart, std::int64_t length)
{
    if (length <= 0)
        return;
    const std::int64_t here = position();
    m_length = length;
    m_loopStart = clampLoopStart(loopStart, length);
    if (!running() || isCountingIn())
        return;
    const bool inside = m_loopStart <= here && here < m_length;
    const std::int64_t from = inside ? here : m_loopStart;
    if (!inside) {
        releaseSounding();
    }
    m_startTick = from;
    m_countIn = 0;
    m_loopsDone = 0;
    // Inside, the event at `from` and the click on it have already gone out.
    m_nextIndex = inside ? firstEventAfter(from) : firstEventAtOrAfter(from);
    m_nextClickTick = firstBeatAtOrAfter(inside ? from + 1 : from);
    restartClock();
    pump();
}

bool MidiPlayer::replaceFile(const formats::MidiFile& file)
{
    if (file.division != m_ticksPerQuarter)
        return false;
    std::vector<formats::MidiEvent> events = mergedEvents(file);
    const bool live = running() && !isCountingIn();
    const std::int64_t due = live ? position() : m_startTick;
    m_events = std::move(events);
    m_nextIndex = live ? firstEventAfter(due) : firstEventAtOrAfter(due);
    if (!live)
        return true;
    // The mix the new file has set up to here: the last of each of these controllers per channel, in the order the
    // pairs first appear.
    std::vector<std::pair<int, int>> order;
    std::vector<const formats::MidiEvent*> last;
    for (const formats::MidiEvent& event : m_events) {
        if (event.tick > due)
            break;
        if ((event.status & 0xF0) != 0xB0 || event.data.size() != 2)
            continue;
        const int controller = event.data[0];
        if (controller != 7 && controller != 10 && controller != 11 && controller != 91 && controller != 93)
            continue;
        const std::pair<int, int> key{event.status & 0x0F, controller};
        const auto at = std::find(order.begin(), order.end(), key);
        if (at == order.end()) {
            order.push_back(key);
            last.push_back(&event);
        }
        else {
            last[static_cast<std::size_t>(at - order.begin())] = &event;
        }
    }
    for (const formats::MidiEvent* event : last)
        send(*event);
    return true;
}

void MidiPlayer::tickMetronome(double t)
{
    if (beatLength <= 0)
        return;
    while (static_cast<double>(m_nextClickTick) <= t && m_nextClickTick < m_length) {
        const bool inCountIn = m_nextClickTick < m_startTick && m_loopsDone == 0;
        // A metronome switched off lets its beats pass, so that switching it on does not play them all at once.
        if (metronomeOn) {
            const std::int64_t bar = inCountIn ? m_nextClickTick + m_countIn - m_startTick : m_nextClickTick;
            const bool accent = barLength >= 1 && ((bar % barLength) + barLength) % barLength == 0;
            if (!(audioClick && audioClick(accent))) {
                if (m_lastClickNote)
                    m_output.send({0x89, static_cast<std::uint8_t>(*m_lastClickNote), 0});
                m_lastClickNote = accent ? 76 : 77;
                m_output.send({0x99, static_cast<std::uint8_t>(*m_lastClickNote), 110});
            }
        }
        m_nextClickTick += beatLength;
        if (inCountIn && m_nextClickTick >= m_startTick)
            m_nextClickTick = firstBeatAtOrAfter(m_startTick);
    }
}

void MidiPlayer::stop()
{
    if (m_timer != 0) {
        m_held = std::chrono::duration_cast<std::chrono::microseconds>(m_ui.now() - m_startedAt);
        m_ui.cancel(m_timer);
        m_timer = 0;
    }
    m_lastClickNote.reset();
    m_sounding.clear();
    devices::sendMidiPanic(m_output);
}

void MidiPlayer::play(std::int64_t from, std::int64_t countIn)
{
    stop();
    m_startTick = std::clamp<std::int64_t>(from, 0, m_length);
    m_countIn = std::max<std::int64_t>(0, countIn);
    m_loopsDone = 0;
    m_nextClickTick = m_countIn >= 1 ? m_startTick - m_countIn : firstBeatAtOrAfter(m_startTick);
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
    restartClock();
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
            onError(shell::userErrorSource(e));
    }
}

void MidiPlayer::step()
{
    double now = tickNow();
    // A loop shorter than one timer period is not caught up in one go: the next run goes on from here.
    for (int pass = 0; pass < 4; ++pass) {
        tickMetronome(now);
        while (m_nextIndex < m_events.size()) {
            const formats::MidiEvent& event = m_events[m_nextIndex];
            if (static_cast<double>(event.tick) > now || (m_loop && event.tick >= m_length))
                break;
            ++m_nextIndex;
            const int kind = event.status & 0xF0;
            const int channel = event.status & 0x0F;
            if (kind == 0x90 && m_muted.contains(channel))
                continue;
            send(event);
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
        releaseSounding();
        m_nextIndex = firstEventAtOrAfter(m_loopStart);
        m_nextClickTick = firstBeatAtOrAfter(m_loopStart);
        now = tickNow();
    }
}

std::optional<shell::FailureText> stopAndRelease(std::unique_ptr<MidiPlayer>& player,
                                                 std::unique_ptr<devices::MidiOutPort>& output)
{
    std::optional<shell::FailureText> failure;
    if (std::unique_ptr<MidiPlayer> stopping = std::move(player)) {
        try {
            stopping->stop();
        }
        catch (const std::exception& e) {
            failure = shell::userErrorSource(e);
        }
    }
    if (std::unique_ptr<devices::MidiOutPort> giving = std::move(output)) {
        try {
            giving->close();
        }
        catch (const std::exception& e) {
            if (!failure)
                failure = shell::userErrorSource(e);
        }
    }
    return failure;
}

} // namespace brovane::players

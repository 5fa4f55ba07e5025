/*
 * Keeps a take as messages stamped in microseconds since the start and turns it into a MIDI file
 * on request. Starting, stopping and recording share a flag, a start time and the event list;
 * starting again empties the list, so a take cannot be resumed after a stop. The export only reads
 * the list and converts times to ticks there, which leaves the stored events untouched.
 */
#include "app/synth_model/synth_recorder.h"

#include <algorithm>

namespace brovane::synth_model {

void SynthRecorder::start()
{
    m_events.clear();
    m_started = m_clock.now();
    m_recording = true;
}

void SynthRecorder::stop()
{
    m_recording = false;
}

void SynthRecorder::recordMidi(const std::vector<int>& message)
{
    if (!m_recording)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(m_clock.now() - m_started);
    m_events.push_back({elapsed.count(), message});
}

namespace {

constexpr int ticksPerQuarter = 480;

// 120 beats per minute: a microsecond is 24/25000 of a tick, rounded to the nearest, in 64-bit integers.
std::int64_t tickOf(std::int64_t micros)
{
    // One second gives 960 ticks; 520 microseconds give 0 and 521 give 1. A negative time counts
    // as 0.
    return (std::max<std::int64_t>(micros, 0) * 24 + 12500) / 25000;
}

} // namespace

formats::MidiFile SynthRecorder::toMidiFile(const std::vector<TakePart>& parts, bool forKeyboard) const
{
    formats::MidiFile file;
    file.format = 0;
    file.division = ticksPerQuarter;
    formats::MidiTrack track;
    auto add = [&track](std::int64_t tick, int status, std::vector<int> data, int metaType = -1) {
        track.events.push_back({tick, status, std::move(data), metaType});
    };
    add(0, 0xFF, {0x07, 0xA1, 0x20}, 0x51);
    for (std::size_t j = 0; j < parts.size(); ++j) {
        const auto& part = parts[j];
        const int index = static_cast<int>(j);
        const int channel = index <= 8 ? index : index + 1;
        for (const auto& [controller, value] : part.controllers)
            add(0, 0xB0 | channel, {controller, value});
        if (forKeyboard && part.sound != nullptr) {
            const auto& sound = *part.sound;
            const bool keyboardAddress = sound.isKorgFactory || sound.fromSet;
            // A keyboard address splits the code into two 7-bit halves: 15491 gives 121 and 3.
            // Other sounds get 120 for code 128, else 0.
            const int msb = keyboardAddress ? sound.programCode / 128 : (sound.programCode == 128 ? 120 : 0);
            const int lsb = keyboardAddress ? sound.programCode % 128 : 0;
            // The bank goes first because a receiver applies it only at the next program change.
            add(0, 0xB0 | channel, {0, msb});
            add(0, 0xB0 | channel, {32, lsb});
            add(0, 0xC0 | channel, {sound.program});
        }
        else {
            add(0, 0xC0 | channel, {index});
        }
        // Sent after the part's controllers, so these values win over a 7 or 10 in that list.
        add(0, 0xB0 | channel, {7, part.vol});
        add(0, 0xB0 | channel, {10, part.pan});
    }
    std::int64_t last = 0;
    for (const auto& event : m_events) {
        if (event.message.empty())
            continue;
        const int status = event.message.front();
        std::vector<int> data(event.message.begin() + 1, event.message.end());
        // Drops the voice tag from note messages: {0x90, 60, 100, 5} leaves 60 and 100.
        if (status >= 0x80 && status <= 0x9F && data.size() > 2)
            data.resize(2);
        last = tickOf(event.micros);
        add(last, status, std::move(data));
    }
    // The track ends a quarter after the last event, at tick 480 for an empty take.
    add(last + ticksPerQuarter, 0xFF, {}, 0x2F);
    file.tracks.push_back(std::move(track));
    return file;
}

} // namespace brovane::synth_model

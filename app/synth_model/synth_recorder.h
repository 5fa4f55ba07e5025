#pragma once
// Records what the synth window sends: every message with the time since the recording started, on the UI
// thread's clock (a hand clock in tests).
#include "app/formats/midi_file.h"
#include "app/shell/ui_thread.h"
#include "app/synth_model/set_sound_source.h"

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace brovane::synth_model {

class SynthRecorder {
  public:
    struct Event {
        std::int64_t micros = 0;
        std::vector<int> message; // status first, with the voice tag when the message carried one
        friend bool operator==(const Event&, const Event&) = default;
    };

    explicit SynthRecorder(const shell::UiThread& clock) : m_clock(clock) {}

    // Starts a new recording: earlier events are dropped and the stopwatch starts from 0.
    void start();
    // Stops the stopwatch; the events stay for writing out.
    void stop();
    bool isRecording() const { return m_recording; }
    // Keeps a copy of the message while recording; does nothing otherwise.
    void recordMidi(const std::vector<int>& message);
    const std::vector<Event>& events() const { return m_events; }
    bool empty() const { return m_events.empty(); }
    // The time of the last event, zero for an empty take.
    std::int64_t recordingLength() const { return m_events.empty() ? 0 : m_events.back().micros; }

    // What the file needs of each of the 13 parts, in part order.
    struct TakePart {
        const synth_engine::SynthSound* sound = nullptr;
        int vol = 110;
        int pan = 64;
        std::vector<std::pair<int, int>> controllers; // in the order they are sent
    };
    // The take as a one-track MIDI file at 120 beats per minute and 480 ticks: each part's set-up on its channel at
    // tick 0, then the events at their times. For the keyboard a part selects its sound by bank and program; for
    // the synth's own render program j selects part j's sound slot.
    formats::MidiFile toMidiFile(const std::vector<TakePart>& parts, bool forKeyboard) const;

  private:
    const shell::UiThread& m_clock;
    bool m_recording = false;
    std::chrono::steady_clock::time_point m_started{};
    std::vector<Event> m_events;
};

} // namespace brovane::synth_model

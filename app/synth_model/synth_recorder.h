#pragma once
// Records what the synth window sends: every message with the time since the recording started, on the UI
// thread's clock (a hand clock in tests).
#include "app/shell/ui_thread.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace brovane::synth_model {

class SynthRecorder {
  public:
    struct Event {
        std::int64_t micros = 0;
        std::vector<int> message; // status first, with the voice tag when the message carried one
        friend bool operator==(const Event&, const Event&) = default;
    };

    explicit SynthRecorder(const shell::UiThread& clock) : clock_(clock) {}

    // Starts a new recording: earlier events are dropped and the stopwatch starts from 0.
    void start();
    // Stops the stopwatch; the events stay for writing out.
    void stop();
    bool isRecording() const { return recording_; }
    // Keeps a copy of the message while recording; does nothing otherwise.
    void recordMidi(const std::vector<int>& message);
    const std::vector<Event>& events() const { return events_; }

  private:
    const shell::UiThread& clock_;
    bool recording_ = false;
    std::chrono::steady_clock::time_point started_{};
    std::vector<Event> events_;
};

} // namespace brovane::synth_model

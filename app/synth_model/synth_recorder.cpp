#include "app/synth_model/synth_recorder.h"

namespace brovane::synth_model {

void SynthRecorder::start()
{
    events_.clear();
    started_ = clock_.now();
    recording_ = true;
}

void SynthRecorder::stop()
{
    recording_ = false;
}

void SynthRecorder::recordMidi(const std::vector<int>& message)
{
    if (!recording_)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(clock_.now() - started_);
    events_.push_back({elapsed.count(), message});
}

} // namespace brovane::synth_model

#pragma once
// Playing one note on a hardware keyboard and recording it from an audio input, on the UI thread: every wait is a
// timer, so the screen stays live while a take is recorded.
#include "app/devices/capture.h"
#include "app/devices/midi_out_port.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brovane::sampler {

// The MIDI port, the capture and the clock of one keyboard run; the opener of the MIDI port gives it.
struct KeyboardRig {
    std::function<std::vector<std::string>()> midiOutputs;
    std::function<std::unique_ptr<devices::MidiOutPort>(std::size_t index)> openMidiOutput;
    std::function<const devices::CaptureLibrary*()> capture; // null: capture is off
};
// The system's MIDI outputs and the Bluetooth library's capture.
KeyboardRig systemKeyboardRig();

// Bank MSB (controller 0), bank LSB (controller 32) and program change on the channel, each only when given,
// values kept in 0..127.
void sendSoundSelection(const std::function<void(const devices::MidiMessage&)>& send, int channel,
                        std::optional<int> bankMsb, std::optional<int> bankLsb, std::optional<int> program);

class NoteRecorder {
  public:
    using Send = std::function<void(const devices::MidiMessage&)>;
    // Runs the step after the time; a step that throws ends with the error wherever the caller catches it.
    using Delay = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
    using TakeDone = std::function<void(std::optional<std::vector<float>>)>;

    NoteRecorder(Send send, devices::CaptureStream& capture, int channel, Delay delay);

    // Bank MSB (controller 0), bank LSB (controller 32) and program change, each only when given.
    void sendSoundSelection(std::optional<int> bankMsb, std::optional<int> bankLsb, std::optional<int> program);
    // The loudest finite sample the input delivers within 0.4 s.
    void measureNoise(std::function<void(float)> done);
    // Interleaved stereo from the onset, faded in and out, at most totalFrames; none when cancelled, too short or
    // silent.
    void recordNote(int note, int velocity, int holdFrames, int totalFrames, std::function<bool()> cancel, float noise,
                    TakeDone done);
    // Until the input has been quiet for 100 ms, or after 3 s of input.
    void waitForSilence(float noise, std::function<void()> done);

  private:
    struct Take;
    void continueTake(const std::shared_ptr<Take>& take);
    void finishTake(const std::shared_ptr<Take>& take);
    int rate();

    Send m_send;
    devices::CaptureStream& m_capture;
    int m_channel;
    Delay m_delay;
};

// The frames kept of a recording: from 2 ms before its first loud frame, faded in over 1 ms and out over the 10 ms
// before 20 ms past its last loud frame. None with 63 frames or fewer, or without a loud frame.
std::optional<std::vector<float>> cutTake(const std::vector<float>& captured, int rate, int totalFrames, float noise);

} // namespace brovane::sampler

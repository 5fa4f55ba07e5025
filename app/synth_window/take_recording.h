#pragma once
// The take of what the window plays: the record button, the take as a MIDI file or a WAV of the synth's own sound,
// and saving it. UI thread.
#include "app/formats/midi_file.h"
#include "app/synth_window/synth_window.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace brovane::synth_window {

class TakeRecording {
  public:
    explicit TakeRecording(SynthWindow& window) : m_window(window) {}
    ~TakeRecording() { stopRedraw(); }
    TakeRecording(const TakeRecording&) = delete;
    TakeRecording& operator=(const TakeRecording&) = delete;

    // Rec starts the take (with the sustain held when it is on), Stop ends it. While recording the window redraws
    // every 250 ms so that the take time advances.
    void toggleRecording();
    // The take as a MIDI file: for the keyboard with its sounds' addresses, else for the synth's own render.
    formats::MidiFile recordingMidiFile(bool forKeyboard);
    // The take rendered offline with the parts' sounds, voice, strips, bend, scale and the effects.
    void renderRecordingToWav(const std::filesystem::path& target);
    // The same render, set up here from copies of the page's settings and the parts' immutable sounds; the work
    // returned runs on any thread, reporting the frames made and the frames in all (what that throws stops it).
    using RenderProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
    std::function<void(const RenderProgress&)> recordingWavRender(const std::filesystem::path& target);
    // Asks where to save the stopped take ("VexSynth {date} {hour-minute}" proposed) and writes it as a WAV of the
    // synth's own sound or as a MIDI file for the keyboard; refused while recording or with an empty take.
    void saveRecording(bool asWav);
    // The take's redraw ends (the engine stopped the take, or the window goes).
    void stopRedraw();

  private:
    SynthWindow& m_window;
    std::optional<shell::UiThread::TimerId> m_recordingTicker;
};

} // namespace brovane::synth_window

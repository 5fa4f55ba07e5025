#pragma once
// The take of what the window plays: the record button, the take as a MIDI file or a WAV of the synth's own sound,
// and saving it. UI thread.
#include "app/formats/midi_file.h"
#include "app/synth_window/synth_window.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace brovane::synth_window {

class TakeRecording {
  public:
    // What the take reaches of the window: whether the synth runs, one state change of the window, whether the
    // synth page is on show, what the take copies of the parts (a part's sound, none when it has none; its bend;
    // whether the sustain is held), the local time a saved take is named by (the system clock's when unset) and
    // the busy overlay's runner for the save.
    struct Links {
        std::function<bool()> engineRunning;
        std::function<void(const std::function<void()>& change)> change;
        std::function<bool()> pageShown;
        std::function<synth_engine::SynthSoundPtr(int part)> partSound;
        std::function<synth_engine::JoystickSettings(int part)> partBendSettings;
        std::function<bool()> sustainHeld;
        std::function<std::tm()> localTime;
        std::function<void(const synth_model::StatusText& message, SynthWindow::BusyWork work, bool cancellable)>
            runWithBusyOverlay;
    };
    // `effects` are the window's global effects, `slots` the running synth's part sound slots, `mounted` false
    // once the window is gone.
    TakeRecording(shell::PageContext& context, synth_model::SynthPlayState& play,
                  const synth_engine::SynthEffects& effects, std::shared_ptr<synth_engine::PartSoundSlots> slots,
                  std::weak_ptr<const bool> mounted, Links links)
        : m_context(context), m_play(play), m_effects(effects), m_slots(std::move(slots)),
          m_mounted(std::move(mounted)), m_links(std::move(links))
    {
    }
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
    void change(const std::function<void()>& step);

    shell::PageContext& m_context;
    synth_model::SynthPlayState& m_play;
    const synth_engine::SynthEffects& m_effects;
    std::shared_ptr<synth_engine::PartSoundSlots> m_slots;
    std::weak_ptr<const bool> m_mounted;
    Links m_links;
    std::optional<shell::UiThread::TimerId> m_recordingTicker;
};

} // namespace brovane::synth_window

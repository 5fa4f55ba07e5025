#pragma once
// Plays one style in real time: every 4 ms the time that passed becomes sequencer ticks at the tempo, and what the
// sequencer makes goes out through a send function (a MIDI output's). What is sent can be recorded as a MIDI file.
// UI thread only.
#include "app/devices/midi_out_port.h"
#include "app/devices/midi_outputs.h"
#include "app/formats/midi_file.h"
#include "app/players/player_clock.h"
#include "app/players/style_sequencer.h"
#include "app/shell/failure_text.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::players {

inline constexpr std::string_view kMidiOutputFailed = "Dalja MIDI dështoi: {@e}";
// A send or open of the MIDI output that threw, as the user reads it: the output failed, then why.
shell::FailureText midiOutputFailure(const std::exception& error);

// The style's own tempo, 110 when it has none or its settings are damaged.
double initialStyleTempo(const formats::SetStyle* style);
// Format 0, one track: the tempo at tick 0, then the events as they are.
formats::MidiFile tempoTrackFile(double tempoBpm, int division, std::vector<formats::MidiEvent> events);

class StylePlayback {
  public:
    using Send = std::function<void(const devices::MidiMessage&)>;
    using ErrorHandler = std::function<void(const shell::FailureText&)>;

    // Opens the output at `outputIndex` of the output list and plays into it; the port is closed by stop(). Errors
    // of opening reach the caller.
    static std::unique_ptr<StylePlayback> open(devices::MidiOutputs& outputs, shell::UiThread& ui,
                                               std::shared_ptr<const formats::SetStyle> style, std::size_t outputIndex,
                                               double tempoBpm);

    StylePlayback(shell::UiThread& ui, std::shared_ptr<const formats::SetStyle> style, Send send, double tempoBpm);
    StylePlayback(const StylePlayback&) = delete;
    StylePlayback& operator=(const StylePlayback&) = delete;

    // Made new for the style: a new sequencer, no ticks counted, no error, no recording.
    void init(std::shared_ptr<const formats::SetStyle> style, Send send, double tempoBpm);

    void setChord(const PlayedChord& chord) { m_sequencer.setChord(chord); }
    void requestElement(int element, bool stopAtEnd = false) { m_sequencer.requestElement(element, stopAtEnd); }

    // Sends the element's start messages and starts the clock; nothing while the sequencer already plays. Clears
    // an earlier send error.
    void start();
    // Ends the sounding notes and holds the clock.
    void pause();
    // Starts the clock again from zero: the paused time is not played back.
    void resume();
    void togglePause();
    // The clock step: the ticks the elapsed time is worth at the tempo, the fraction carried to the next step.
    void onTick();
    // Stops the sequencer (with its note-offs) and the clock.
    void halt();
    // Halts and closes the output that open() opened.
    void stop();

    // Each message's bytes go out in order and are recorded. When the send throws, the error is kept, the
    // sequencer and the clock stop, onError hears of it, and nothing more is sent until the next start.
    void sendAll(const std::vector<TimedMidiMessage>& messages);
    // One message from outside the sequencer (the live right hand); a failure keeps the clock running but mutes.
    void sendMessage(const devices::MidiMessage& message);

    void startRecording() { m_recording.emplace(); }
    // Format 0 at 384 ticks per quarter: the tempo at this moment, then what was sent, the first event at tick 0.
    // None when nothing was recorded.
    std::optional<formats::MidiFile> takeRecording();

    // Read at every clock step; only time after a change counts at the new tempo.
    void setTempoBpm(double bpm) { m_tempoBpm = bpm; }
    double tempoBpm() const { return m_tempoBpm; }

    // Told the failure (a source text with its values) after a failed send. It must not destroy the playback itself
    // (post that instead).
    ErrorHandler onError;

    StyleSequencer& sequencer() { return m_sequencer; }
    const StyleSequencer& sequencer() const { return m_sequencer; }
    std::int64_t tickCount() const { return m_tickCount; }
    double tickRemainder() const { return m_tickRemainder; }
    const std::optional<shell::FailureText>& error() const { return error_; }
    bool paused() const { return m_paused; }
    bool clockRunning() const { return m_clock.running(); }
    bool recording() const { return m_recording.has_value(); }

  private:
    void startClock();
    void fail(const std::exception& e);
    void record(const std::uint8_t* bytes, std::size_t size);

    StyleSequencer m_sequencer;
    Send m_send;
    double m_tempoBpm = 120.0;
    PlayerClock m_clock;
    double m_tickRemainder = 0.0;
    std::int64_t m_lastElapsedMs = 0;
    std::int64_t m_tickCount = 0;
    std::optional<std::vector<formats::MidiEvent>> m_recording;
    std::unique_ptr<devices::MidiOutPort> m_ownPort;
    std::optional<shell::FailureText> error_;
    bool m_paused = false;
};

} // namespace brovane::players

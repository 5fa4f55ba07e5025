#pragma once
// The Pad player: one Pad's MIDI in a loop at a tempo the user sets between 40 and 240 BPM, through an output leased
// only while it plays (the shared MIDI output in the program). Starting and stopping never throw: a failure to start
// becomes the error text and leaves the player stopped with no lease held. UI thread only.
#include "app/devices/midi_out_port.h"
#include "app/merge/pad_content.h"
#include "app/players/midi_player.h"
#include "app/shell/failure_text.h"
#include "app/shell/listeners.h"
#include "app/shell/ui_thread.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::viewers {

// Note-ons of any channel with a velocity of at least 1, over every track.
int padNoteCount(const merge::PadContent& pad);
// The Pad's Sound as "MSB/LSB/program", "—" without one.
std::string padSoundText(const merge::PadContent& pad);

class PadPreviewState {
  public:
    using LeaseOpener = std::function<std::unique_ptr<devices::MidiOutPort>()>;
    using OutputLister = std::function<std::vector<std::string>()>;

    static constexpr double kMinTempo = 40;
    static constexpr double kMaxTempo = 240;

    PadPreviewState(shell::UiThread& ui, std::string title, merge::PadContent pad, LeaseOpener openLease,
                    OutputLister listOutputs);
    ~PadPreviewState();
    PadPreviewState(const PadPreviewState&) = delete;
    PadPreviewState& operator=(const PadPreviewState&) = delete;

    const std::string& title() const { return m_title; }
    const merge::PadContent& pad() const { return m_pad; }
    bool playing() const { return m_player != nullptr; }
    double tempo() const { return m_tempo; }
    // Why the last play or send failed, as a source text with its values for the screen to translate.
    const std::optional<shell::FailureText>& error() const { return m_error; }
    // The same filled in the program's own language, as the log keeps it.
    std::optional<std::string> errorText() const { return shell::filledText(m_error); }

    void play();
    void stop();
    void togglePlay();
    // The slider moves: only the shown tempo; released: a playing Pad starts again at the new tempo.
    void onTempoChanged(double value);
    void onTempoChangeEnd();

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    void release();

    shell::UiThread& m_ui;
    std::string m_title;
    merge::PadContent m_pad;
    LeaseOpener m_openLease;
    OutputLister m_listOutputs;
    std::unique_ptr<devices::MidiOutPort> m_output;
    std::unique_ptr<players::MidiPlayer> m_player;
    std::optional<shell::FailureText> m_error;
    double m_tempo = 120;
    shell::Listeners<> m_changes;
};

} // namespace brovane::viewers

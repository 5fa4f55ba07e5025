#pragma once
// The quick play panel's state: one element of a style played (looped unless the loop is switched off) at the
// panel's tempo through an output leased only while it plays (the shared MIDI output in the program). Each start
// first sends every track's volume (CC 7), then the element's MIDI, whose own volume messages pass through the
// track's fader and the master; stopping stops the player and releases the lease, whose release silences the
// output. A failure to start (no output, a port that refuses a message, an element whose MIDI cannot be built) is
// kept as the panel's error text and leaves it stopped. The faders, mutes, tempo and loop stay from element to
// element. UI thread only.
#include "app/devices/midi_out_port.h"
#include "app/players/midi_player.h"
#include "app/players/player_lease.h"
#include "app/players/quick_play_style.h"
#include "app/shell/failure_text.h"
#include "app/shell/listeners.h"
#include "app/shell/ui_thread.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::players {

// The output the quick play panel's player sends to: every message goes to the lease unchanged, except a volume
// (CC 7), whose value is replaced by what the panel's mixer makes of it for that channel.
class TrackVolumeMidiPort final : public devices::MidiOutPort {
  public:
    using Volume = std::function<int(int channel, int value)>;
    TrackVolumeMidiPort(devices::MidiOutPort& lease, Volume volume) : m_lease(lease), m_volume(std::move(volume)) {}
    void send(const devices::MidiMessage& message) override;
    void close() override {}

  private:
    devices::MidiOutPort& m_lease;
    Volume m_volume;
};

class QuickPlayPanelState {
  public:
    // Takes a lease on the output for one playing; its close() gives the lease back. Errors reach playElement().
    using LeaseOpener = std::function<std::unique_ptr<devices::MidiOutPort>()>;

    QuickPlayPanelState(shell::UiThread& ui, QuickPlayStyle style, LeaseOpener openLease);
    ~QuickPlayPanelState();
    QuickPlayPanelState(const QuickPlayPanelState&) = delete;
    QuickPlayPanelState& operator=(const QuickPlayPanelState&) = delete;

    static constexpr int kMinTempo = 30;
    static constexpr int kMaxTempo = 300;
    static constexpr std::chrono::milliseconds kRefresh{60};

    const QuickPlayStyle& style() const { return m_style; }
    int tempo() const { return m_tempo; }
    bool loop() const { return m_loop; }
    bool mixerShown() const { return m_mixerShown; }
    double masterLevel() const { return m_masterLevel; }
    const std::set<int>& mutedChannels() const { return m_muted; }
    // The track's fader on `channel`, none before the channel's first play or move.
    std::optional<int> fader(int channel) const;
    // The divisor of the position bar: the playing element's length.
    std::int64_t lengthShown() const { return m_lengthShown; }
    // The element the mixer shows: the playing one, else the first variation; none without elements.
    const QuickPlayElement* displayedElement() const;
    // A volume as it goes out: the channel's fader (else `fallback`) times the master, kept to 0..127.
    int trackVolume(int channel, int fallback) const;
    const std::optional<int>& playingIndex() const { return m_playingIndex; }
    bool playing() const { return m_playingIndex.has_value(); }
    // A source text with its values, for the panel to translate: noMidiOutputText when the output did not open.
    const std::optional<shell::FailureText>& error() const { return m_error; }
    // The same filled in the program's own language, as the log keeps it.
    std::optional<std::string> errorText() const { return shell::filledText(m_error); }
    // The playing element's tick, 0 when nothing plays.
    std::int64_t position() const;
    const MidiPlayer* player() const { return m_lease.player(); }

    // What the panel does once it is shown: the element at firstVariationIndex from its start, when there is one.
    void start();
    void playElement(int index, std::int64_t from = 0);
    // A chip's tap: the playing element stops, another one plays from its start.
    void tapElement(int index);
    void stop();

    // Tempo and loop changes go on from the playing element's position.
    void setTempo(int bpm);
    void toggleLoop();
    void toggleMixer();
    void moveFader(int channel, int value);
    void moveMaster(double level);
    void toggleMute(int channel);

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    void release();
    void restartFromPosition();
    void sendVolume(int channel, int value);

    shell::UiThread& m_ui;
    QuickPlayStyle m_style;
    std::unique_ptr<TrackVolumeMidiPort> m_volumePort; // outlives the player that sends to it
    PlayerLease m_lease;
    int m_tempo;
    bool m_loop = true;
    bool m_mixerShown = false;
    double m_masterLevel = 1.0;
    std::map<int, int> m_faders;
    std::vector<int> m_faderOrder; // the channels in the order they got a fader
    std::set<int> m_muted;
    std::int64_t m_lengthShown = 1;
    shell::UiThread::TimerId m_refresh = 0;
    std::optional<int> m_playingIndex;
    std::optional<shell::FailureText> m_error;
    shell::Listeners<> m_changes;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // posted work checks the state still exists
};

} // namespace brovane::players

#pragma once
// Plays one MIDI file to one output in real time, on the UI thread: a 4 ms timer only says when to look, and the
// musical position comes from the UI thread's clock, so a late timer costs no time. It loops a region by default,
// and every start and stop silences the output first. This is the timing the players share; a caller that wants
// another file or tempo stops this player and makes a new one.
#include "app/devices/midi_out_port.h"
#include "app/formats/midi_file.h"
#include "app/shell/failure_text.h"
#include "app/shell/ui_thread.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::players {

class MidiPlayer {
  public:
    static constexpr std::chrono::milliseconds kInterval{4};

    // Nothing is sent until play(). `length` none: defaultLength of the file.
    MidiPlayer(shell::UiThread& ui, devices::MidiOutPort& output, const formats::MidiFile& file, double tempoBpm,
               std::int64_t loopStart = 0, std::optional<std::int64_t> length = std::nullopt, bool loop = true);
    ~MidiPlayer();
    MidiPlayer(const MidiPlayer&) = delete;
    MidiPlayer& operator=(const MidiPlayer&) = delete;

    // Whole bars of four quarters that hold the last event of the file, at least one bar.
    static std::int64_t defaultLength(const formats::MidiFile& file);
    // 0 for a length below 1, else the start kept inside 0..length-1.
    static std::int64_t clampLoopStart(std::int64_t loopStart, std::int64_t length);

    // Silences the output, sends the controllers and programs that come before `from` (notes are never chased),
    // and plays on from there after `countIn` ticks.
    void play(std::int64_t from = 0, std::int64_t countIn = 0);
    // Stops the timer, forgets the sounding notes and sends all notes off and all sound off on the 16 channels;
    // the position read afterwards is the tick of the last start.
    void stop();
    // The timer's work: sends what fell due, loops or ends (onEnd) at the length. An output that fails stops the
    // player there, and onError hears why.
    void pump();

    double tickNow() const;
    bool running() const { return m_timer != 0; }
    bool loops() const { return m_loop; }
    bool isCountingIn() const;
    std::int64_t position() const;
    // The ticks left of the count-in, 0 when none runs.
    std::int64_t countInRemaining() const;
    int ticksPerQuarter() const { return m_ticksPerQuarter; }
    double tempo() const { return m_tempo; }
    std::int64_t length() const { return m_length; }
    std::int64_t loopStart() const { return m_loopStart; }
    int loopsDone() const { return m_loopsDone; }
    const std::set<std::pair<int, int>>& sounding() const { return m_sounding; }

    // Note-ons of these channels (0..15) are dropped; a channel newly muted gets all notes off at once.
    void setMutedChannels(const std::set<int>& channels);
    const std::set<int>& mutedChannels() const { return m_muted; }
    // Moves the loop: a player inside the new region plays on from where it is, one outside jumps to its start.
    // Nothing for a length of 0 or less.
    void setLoopRegion(std::int64_t loopStart, std::int64_t length);
    // Another file of the same division, taken over without a gap: what is due from the position on comes from the
    // new file, and its volume, pan, expression, reverb and chorus in force there are sent. False (nothing changed)
    // for another division.
    bool replaceFile(const formats::MidiFile& file);

    // Clicks on every beat, accented on every bar (through the sound card, else notes 76 and 77 on channel 10).
    // The caller may change these at any time; a beat of 0 or less means no clicks, a bar below 1 no accent.
    bool metronomeOn = false;
    std::int64_t beatLength = 0;
    std::int64_t barLength = 0;
    // Sends the clicks due up to tick `t`.
    void tickMetronome(double t);
    // A sound-card click; false makes the metronome click through MIDI. The audio click module by default.
    std::function<bool(bool accent)> audioClick;

    // Runs when a player that does not loop reaches its length (after its stop).
    std::function<void()> onEnd;
    std::function<void(const shell::FailureText&)> onError;

  private:
    // A note-off for every note the player started and has not ended.
    void releaseSounding();
    static std::vector<formats::MidiEvent> mergedEvents(const formats::MidiFile& file);
    std::size_t firstEventAtOrAfter(std::int64_t tick) const;
    std::size_t firstEventAfter(std::int64_t tick) const;
    std::int64_t firstBeatAtOrAfter(std::int64_t tick) const;
    void restartClock();
    void step();
    void send(const formats::MidiEvent& event);

    shell::UiThread& m_ui;
    devices::MidiOutPort& m_output;
    std::vector<formats::MidiEvent> m_events; // channel events of every track, by tick
    double m_tempo;
    int m_ticksPerQuarter;
    double m_ticksPerMs;
    bool m_loop;
    std::int64_t m_length;
    std::int64_t m_loopStart;
    std::set<std::pair<int, int>> m_sounding; // (channel, note)
    shell::UiThread::TimerId m_timer = 0;
    std::chrono::steady_clock::time_point m_startedAt{};
    std::chrono::microseconds m_held{0}; // the stopwatch's time while it stands
    std::size_t m_nextIndex = 0;
    int m_loopsDone = 0;
    std::int64_t m_startTick = 0;
    std::int64_t m_countIn = 0;
    std::set<int> m_muted;
    std::int64_t m_nextClickTick = 0;
    std::optional<int> m_lastClickNote;
};

// Stops the player (its panic), then gives the output back (its close, which for a lease of the shared output
// silences it again), each taken from its holder even when the other fails. The failure's text, none when both
// went well; a failing player leaves the output to be given back all the same.
std::optional<shell::FailureText> stopAndRelease(std::unique_ptr<MidiPlayer>& player,
                                                 std::unique_ptr<devices::MidiOutPort>& output);

} // namespace brovane::players

// The editor's transport: playback of the clip, the metronome, auditioned keys, and recording from a MIDI keyboard.
#pragma once

#include "app/devices/midi_in.h"
#include "app/formats/note_clip.h"
#include "app/formats/sound_address.h"
#include "app/midi_editor/edit_clip.h"
#include "app/midi_editor/editor_host.h"
#include "app/shell/ui_thread.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::devices {
class SharedMidiOutput;
}
namespace brovane::players {
class MidiPlayer;
}
namespace brovane::chord_pads {
struct ChordPadsHost;
}

namespace brovane::midi_editor {

class ClipDocument;
class RollGestures;
class RollViewport;
class TakeRecorder;

// Bar.beat.tick, counted from 1 and zero-padded to 3, 2 and 3 digits: tick 0 is "001.01.000".
std::string formatBarBeatTick(std::int64_t tick, std::int64_t barTicks, std::int64_t beatTicks);
// Bar.beat without padding.
std::string formatBarBeat(std::int64_t tick, std::int64_t barTicks, std::int64_t beatTicks);

class EditorTransport {
  public:
    // The gestures hold the A-B loop the playback follows; the viewport scrolls to keep the playhead in sight.
    EditorTransport(EditorHost& host, ClipDocument& document, RollViewport& viewport, RollGestures& gestures);
    ~EditorTransport();
    EditorTransport(const EditorTransport&) = delete;
    EditorTransport& operator=(const EditorTransport&) = delete;

    // --- the cursor ---
    std::int64_t cursorTick() const { return m_cursorTick; }
    // Where playback starts next; not clamped to the clip (seek does that).
    void setCursorTick(std::int64_t tick) { m_cursorTick = tick; }

    // --- auditioning ---
    void previewNotes(const std::vector<formats::ClipNote>& notes);
    devices::SharedMidiOutput* auditionOutput();

    // A note-on on the track's channel for 220 ms, unless the pitch was the last one auditioned.
    void auditionKey(int pitch, int velocity);
    // A new gesture sounds its first key even when it is the one auditioned last.
    void forgetAuditionedKey() { m_lastAuditionedKey = -1; }

    // --- playback ---
    // The player's position while one plays, else the cursor.
    std::int64_t playheadTick() const;
    // The running playback and the output it holds; null while nothing plays.
    players::MidiPlayer* player() const { return m_player.get(); }
    devices::SharedMidiOutput* playerOutput() const { return m_playerOutput.get(); }
    // The length the running playback was started with.
    std::int64_t playLength() const { return m_playLength; }
    bool isPlaying() const { return m_player != nullptr; }
    // From the tick, else the cursor; over the A-B range when one is set and the loop is on (or a take runs).
    void play(std::optional<std::int64_t> from = std::nullopt);
    // Ends the playback alone: the cursor stays, a take goes on being open.
    void stopPlayback();
    // Ends the take, then the playback: the Stop of every control.
    void stop();
    // The page ends: the take and the playback end, and the MIDI input and the audition output are let go.
    void shutDown();
    // The cursor moves to where the player is, then stop.
    void pause();
    void togglePlay();
    void seek(std::int64_t tick);
    // One bar back (from a bar line, the bar before it) or forward from the playhead.
    void stepBar(int direction);
    void setTempo(double bpm);
    bool metronomeOn() const;
    void toggleMetronome();
    // After an edit while playing: the player takes the changed notes without a gap, or starts again where it is.
    void refreshPlayback();
    // Bar and beat counted from 1, "3.2".
    std::string formatBarBeat(std::int64_t tick) const;
    // The beats of count-in still to go, none when the player does not count in.
    std::optional<std::int64_t> countInBeatsLeft() const;

    // --- recording from a MIDI keyboard ---
    // The take being recorded; null while none runs.
    TakeRecorder* recorder() const { return m_recorder.get(); }
    // Keys drawn lit, to the millisecond of the UI clock they go dark at (kHeldForever: until released).
    static constexpr std::int64_t kHeldForever = std::int64_t{1} << 50;
    // Installed by the chord pads window while it is open: keys 36..51 choose its pads 0..15.
    void setPadKeyHandler(std::function<void(int)> handler) { m_padKeyHandler = std::move(handler); }
    bool hasPadKeyHandler() const { return m_padKeyHandler != nullptr; }
    // The chord pads open on a clip that may be written: not read-only and not a drum track.
    bool canOpenChordPads() const;
    // What the chord pads window borrows from the editor while it is open.
    chord_pads::ChordPadsHost chordPadsHost();
    bool isRecording() const { return m_recorder != nullptr; }
    // Opens the chosen input (the setting, else the first), keeping one already open on it.
    void connectMidiInput();
    void handleMidiInput(const std::vector<std::uint8_t>& message);
    void toggleRecording();
    void finishRecording();
    bool autoQuantizeOn() const;
    void toggleAutoQuantize();
    // The keys of auto quantize, joined by " / ".
    std::string autoQuantizeKeyText() const;
    // The toolbar's loop button: a range goes; else the selected notes are looped, or the status says how.
    void loopZoneCommand();
    std::set<int> litPitches() const;

  private:
    // The 40 ms timer's work: a take's held notes grow, the page refreshes and the view keeps the playhead in sight.
    void followPlayhead();
    void holdKey(int key, int durationMs = 0);
    // Keys played and a take's notes are painted without a rebuild of the page.
    void paintPlayhead();
    std::int64_t nowMs() const;
    std::optional<std::int64_t> elementLength() const;
    // Writes the take's notes into the clip's notes they were added as.
    void syncTakeNotes();

    std::int64_t m_cursorTick = 0;
    // The pitch auditioned last (-1 for none): a drag sounds each new pitch once.
    int m_lastAuditionedKey = -1;
    std::unique_ptr<players::MidiPlayer> m_player;
    std::unique_ptr<devices::SharedMidiOutput> m_playerOutput;
    std::int64_t m_playLength = 0;
    std::unique_ptr<TakeRecorder> m_recorder;
    std::optional<devices::MidiInputSubscription> m_midiInput;
    std::function<void(int)> m_padKeyHandler;
    bool localMetronome = false;
    std::optional<std::string> midiInputName;
    std::map<int, std::int64_t> heldKeys;
    bool localAutoQuantize = false;
    std::vector<NoteId> m_takeIds;
    shell::UiThread::TimerId m_followTimer = 0;
    std::unique_ptr<devices::SharedMidiOutput> m_audition;
    std::optional<std::pair<int, std::optional<formats::SoundAddress>>> m_announced;
    EditorHost& m_host;
    ClipDocument& m_document;
    RollViewport& m_viewport;
    RollGestures& m_gestures;
};

} // namespace brovane::midi_editor

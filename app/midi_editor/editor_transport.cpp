// The editor's transport: one MidiPlayer on a lease of the shared MIDI output plays the clip (or, inside the style
// editor, the whole element), and a 40 ms timer follows its playhead.
#include "app/midi_editor/editor_transport.h"

#include "app/devices/midi_outputs.h"
#include "app/midi_editor/clip_document.h"
#include "app/midi_editor/roll_gestures.h"
#include "app/midi_editor/roll_viewport.h"
#include "app/midi_editor/take_recorder.h"
#include "app/players/midi_player.h"

#include <algorithm>
#include <cmath>

namespace brovane::midi_editor {

// Takes no MIDI output yet: the audition lease comes with the first preview, the player's with
// each play().
EditorTransport::EditorTransport(EditorHost& host, ClipDocument& document, RollViewport& viewport,
                                 RollGestures& gestures)
    : m_host(host), m_document(document), m_viewport(viewport), m_gestures(gestures)
{
}

EditorTransport::~EditorTransport() = default;

namespace {

std::string padded(std::int64_t value, int width)
{
    std::string text = std::to_string(value);
    // Longer numbers stay whole: 1234 at width 3 is still 1234.
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

// The % operator takes the sign of a, so a negative remainder is lifted into 0..b − 1 for a
// positive b: −1 in a bar of 1536 gives 1535.
std::int64_t floorMod(std::int64_t a, std::int64_t b)
{
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

} // namespace

// Bars and beats count from 1, ticks from 0: tick 1000 with bars of 1536 and beats of 384 reads
// 001.03.232. Lengths below 1 are raised to 1 to avoid dividing by zero.
std::string formatBarBeatTick(std::int64_t tick, std::int64_t barTicks, std::int64_t beatTicks)
{
    barTicks = std::max<std::int64_t>(1, barTicks);
    beatTicks = std::max<std::int64_t>(1, beatTicks);
    const std::int64_t inBar = floorMod(tick, barTicks);
    const std::int64_t bar = (tick - inBar) / barTicks + 1;
    return padded(bar, 3) + "." + padded(inBar / beatTicks + 1, 2) + "." + padded(inBar % beatTicks, 3);
}

std::string formatBarBeat(std::int64_t tick, std::int64_t barTicks, std::int64_t beatTicks)
{
    barTicks = std::max<std::int64_t>(1, barTicks);
    beatTicks = std::max<std::int64_t>(1, beatTicks);
    const std::int64_t inBar = floorMod(tick, barTicks);
    return std::to_string((tick - inBar) / barTicks + 1) + "." + std::to_string(inBar / beatTicks + 1);
}

// Gives the output for previews, leased once and kept in m_audition, with the track's sound
// already selected on its channel. The pointer is borrowed; null means there is no output or
// reaching it failed.
devices::SharedMidiOutput* EditorTransport::auditionOutput()
{
    if (!m_host.hostServices().midiOutputs)
        return nullptr;
    try {
        if (m_host.hostServices().midiOutputs->listMidiOutputs().empty())
            return nullptr;
        if (m_host.hostPage().context && m_host.hostPage().context->soundSourceLink)
            m_host.hostPage().context->soundSourceLink();
        if (!m_audition)
            m_audition = m_host.hostServices().midiOutputs->acquireSharedMidiOutput();
        const int channel = m_document.trackChannel();
        const std::optional<formats::SoundAddress> sound = m_document.selectedTrackSound();
        // The bank and program are sent again only when the channel or the sound differs from the
        // last announcement. A track without a sound is remembered too, but sends nothing.
        if (!m_announced || m_announced->first != channel || m_announced->second != sound) {
            m_announced = std::pair{channel, sound};
            if (sound) {
                const auto ch = static_cast<std::uint8_t>(channel & 0x0F);
                // Controllers 0 and 32 choose the bank and must precede the program change, which
                // is what makes the bank take effect.
                m_audition->send({static_cast<std::uint8_t>(0xB0 | ch), 0, static_cast<std::uint8_t>(sound->msb)});
                m_audition->send({static_cast<std::uint8_t>(0xB0 | ch), 32, static_cast<std::uint8_t>(sound->lsb)});
                m_audition->send({static_cast<std::uint8_t>(0xC0 | ch), static_cast<std::uint8_t>(sound->program)});
            }
        }
        return m_audition.get();
    }
    catch (const std::exception&) {
        // Both are dropped together, so the next preview leases afresh and announces the sound
        // again on the new lease.
        m_audition.reset();
        m_announced.reset();
        return nullptr;
    }
}

// Schedules a one-shot timer for each note's on and off message and returns at once, so the notes
// sound while the interface keeps running.
void EditorTransport::previewNotes(const std::vector<formats::ClipNote>& notes)
{
    if (notes.empty())
        return;
    devices::SharedMidiOutput* output = auditionOutput();
    if (!output || !m_host.hostServices().uiThread) {
        if (!m_host.closed()) {
            m_host.setStatus("S'ka dalje MIDI për të dëgjuar akordin.");
            m_host.changed();
        }
        return;
    }
    const auto ch = static_cast<std::uint8_t>(m_document.trackChannel() & 0x0F);
    // A beat has 384 ticks here: at 120 beats a minute a tick lasts about 1.3 ms and 384 ticks
    // last 500 ms.
    const double msPerTick = 60000.0 / (m_document.editorTempo() * 384.0);
    std::weak_ptr<bool> alive = m_host.aliveToken();
    auto sendLater = [this, alive](double ms, devices::MidiMessage message) {
        m_host.hostServices().uiThread->startOneShot(std::chrono::milliseconds(std::llround(ms)),
                                                     [this, alive, message] {
                                                         const std::shared_ptr<bool> living = alive.lock();
                                                         // The token is tested before any member is touched,
                                                         // as the timer may fire after the editor has gone.
                                                         // The lease is looked up again because it may have
                                                         // been dropped since the note was scheduled.
                                                         if (living && *living && m_audition && !m_audition->released())
                                                             m_audition->send(message);
                                                     });
    };
    for (const formats::ClipNote& note : notes) {
        const auto pitch = static_cast<std::uint8_t>(std::clamp(note.pitch, 0, 127));
        // In MIDI a note-on with velocity 0 means note-off, hence the lower bound of 1.
        sendLater(static_cast<double>(note.start) * msPerTick,
                  {static_cast<std::uint8_t>(0x90 | ch), pitch,
                   static_cast<std::uint8_t>(std::clamp(note.velocity, 1, 127))});
        sendLater(static_cast<double>(note.start + note.length) * msPerTick,
                  {static_cast<std::uint8_t>(0x80 | ch), pitch, 64});
    }
}

namespace {
constexpr std::chrono::milliseconds kFollowInterval{40};
constexpr double kMinTempo = 30;
constexpr double kMaxTempo = 300;
} // namespace

std::int64_t EditorTransport::playheadTick() const
{
    return m_player ? m_player->position() : m_cursorTick;
}

std::string EditorTransport::formatBarBeat(std::int64_t tick) const
{
    // The qualified name reaches the free function, which this member would otherwise hide.
    return midi_editor::formatBarBeat(tick, m_document.barTicks(), m_document.beatTicks());
}

bool EditorTransport::metronomeOn() const
{
    return m_host.hostPage().context ? m_host.hostPage().context->metronome : localMetronome;
}

void EditorTransport::toggleMetronome()
{
    // A reference, so the toggle writes to the page context's flag when there is one and to the
    // local flag otherwise; metronomeOn() reads by the same choice.
    bool& on = m_host.hostPage().context ? m_host.hostPage().context->metronome : localMetronome;
    on = !on;
    if (m_player)
        m_player->metronomeOn = on;
    m_host.changed();
}

// The length of the selected chord variation, used by play() when the whole element sounds. With
// none, play() falls back to the clip's length.
std::optional<std::int64_t> EditorTransport::elementLength() const
{
    if (m_document.isPa5x())
        return std::nullopt;
    const auto variations = m_document.chordVariations();
    if (variations.empty())
        return std::nullopt;
    // An index past the end reads the last variation: 5 of 3 variations gives index 2.
    const int at = std::clamp(m_document.variationIndex(), 0, static_cast<int>(variations.size()) - 1);
    return variations[static_cast<std::size_t>(at)]->length;
}

// Starts playback, or restarts it if a player is running, from the given tick or else the cursor.
// It builds a new player on a new lease each time; any exception on the way ends in the stopped
// state with the error in the status line.
void EditorTransport::play(std::optional<std::int64_t> from)
{
    if (!m_document.clip() || m_host.closed())
        return;
    MidiEditorContext* context = m_host.hostPage().context;
    // Pending edits go into the style before elementPlaybackLink is asked for its file below. A
    // running take or a read-only document skips this.
    if (context && context->elementPlaybackLink && m_document.hasUnappliedChanges() && !m_document.isReadOnly() &&
        !m_recorder)
        m_document.applyToStyle();
    if (context && context->soundSourceLink)
        context->soundSourceLink();
    // Not stop(), which would also finish the take that this call may be starting playback for.
    stopPlayback();
    if (!m_host.hostServices().midiOutputs || !m_host.hostServices().uiThread ||
        m_host.hostServices().midiOutputs->listMidiOutputs().empty()) {
        m_host.setStatus("Asnjë dalje MIDI në këtë kompjuter.");
        m_host.changed();
        return;
    }
    try {
        const std::optional<formats::MidiFile> source =
            context && context->elementPlaybackLink ? context->elementPlaybackLink() : std::nullopt;
        const bool recording = m_recorder != nullptr;
        // A take uses the loop range even while looping is switched off.
        const bool ranged = m_gestures.hasLoop() && (m_gestures.loopOn() || recording);
        std::int64_t start = from.value_or(m_cursorTick);
        // The loop's end is exclusive: with a loop of 384..768, a start at 768 or at 100 moves to
        // 384.
        if (ranged && (start < *m_gestures.loopStart() || start >= *m_gestures.loopEnd()))
            start = *m_gestures.loopStart();
        // The player is given a reference to this output, so the lease must outlive it.
        m_playerOutput = m_host.hostServices().midiOutputs->acquireSharedMidiOutput();
        const std::optional<std::int64_t> sourceLength = source ? elementLength() : std::nullopt;
        m_playLength = sourceLength.value_or(m_document.clip()->length);
        // The source carries no tempo of its own: the editor's is the style's unless the user changed it.
        auto made = std::make_unique<players::MidiPlayer>(
            *m_host.hostServices().uiThread, *m_playerOutput, source ? *source : m_document.clipAsMidiFile(),
            m_document.editorTempo(), ranged ? *m_gestures.loopStart() : 0,
            ranged ? *m_gestures.loopEnd() : m_playLength, m_gestures.loopOn() || recording);
        made->metronomeOn = metronomeOn();
        made->beatLength = m_document.beatTicks();
        made->barLength = m_document.barTicks();
        made->setMutedChannels(context && context->mutedChannels ? context->mutedChannels() : std::set<int>{});
        // Kept only for comparing: callbacks posted by a player that has since been replaced no
        // longer match m_player and are ignored.
        players::MidiPlayer* raw = made.get();
        std::weak_ptr<bool> alive = m_host.aliveToken();
        // The player ends inside its own timer: the page's stop runs after it has returned.
        made->onEnd = [this, alive, raw] {
            m_host.hostServices().uiThread->post([this, alive, raw] {
                const std::shared_ptr<bool> living = alive.lock();
                if (living && *living && m_player.get() == raw)
                    stop();
            });
        };
        made->onError = [this, alive, raw](const shell::FailureText& error) {
            m_host.hostServices().uiThread->post([this, alive, raw, error] {
                const std::shared_ptr<bool> living = alive.lock();
                if (!living || !*living || m_player.get() != raw)
                    return;
                // Stopping comes first because it may set a status of its own, which the player's
                // error then replaces.
                stopPlayback();
                m_host.setStatus(error.source, error.params);
                m_host.changed();
            });
        };
        // Two count-in bars of 1536 ticks give 3072; without a take there is no count-in.
        const std::int64_t countIn = recording && context ? context->countInBars * m_document.barTicks() : 0;
        // The player becomes m_player only after it has started, so a throw here leaves no
        // half-started player behind.
        made->play(start, countIn);
        m_player = std::move(made);
        m_followTimer = m_host.hostServices().uiThread->startRepeating(kFollowInterval, [this, alive] {
            const std::shared_ptr<bool> living = alive.lock();
            if (living && *living)
                followPlayhead();
        });
    }
    catch (const std::exception& e) {
        stopPlayback();
        m_host.setStatusFromError(e);
        m_host.changed();
        return;
    }
    m_host.changed();
    if (context && context->onTransportChange)
        context->onTransportChange();
}

// Ends the follow timer and the player and gives the lease back, but leaves the take alone and
// sends no change notice; callers do that.
void EditorTransport::stopPlayback()
{
    if (m_followTimer != 0 && m_host.hostServices().uiThread)
        m_host.hostServices().uiThread->cancel(m_followTimer);
    m_followTimer = 0;
    // The members are emptied before the stop runs. The output is declared first, so it is
    // destroyed last and the player never outlives the output it refers to.
    std::unique_ptr<devices::MidiOutPort> output = std::move(m_playerOutput);
    std::unique_ptr<players::MidiPlayer> stopping = std::move(m_player);
    if (const std::optional<shell::FailureText> failure = players::stopAndRelease(stopping, output))
        m_host.setStatus(failure->source, failure->params);
}

// The final stop: unlike stop() it also closes the MIDI input and the audition lease, and itself
// sends no notices. Preview timers still pending find m_audition empty and send nothing.
void EditorTransport::shutDown()
{
    finishRecording();
    stopPlayback();
    if (m_midiInput)
        m_midiInput->close();
    m_midiInput.reset();
    if (m_audition)
        m_audition->release();
    m_audition.reset();
}

// The cursor is not moved, so the next play() begins where the cursor stood, not where playback
// ended. On a closed page the work is done without notices.
void EditorTransport::stop()
{
    finishRecording();
    stopPlayback();
    if (m_host.closed())
        return;
    m_host.changed();
    if (m_host.hostPage().context && m_host.hostPage().context->onTransportChange)
        m_host.hostPage().context->onTransportChange();
}

void EditorTransport::pause()
{
    // Read before stop(), which destroys the player and its position with it.
    if (m_player)
        m_cursorTick = m_player->position();
    stop();
}

void EditorTransport::togglePlay()
{
    if (m_player)
        stop();
    else
        play();
}

void EditorTransport::seek(std::int64_t tick)
{
    if (!m_document.clip())
        return;
    // The last place allowed is one tick before the clip's end; the inner maximum keeps the upper
    // bound from falling below 0 for an empty clip.
    m_cursorTick = std::clamp<std::int64_t>(tick, 0, std::max<std::int64_t>(m_document.clip()->length - 1, 0));
    m_host.changed();
    // The restart picks up the new cursor. During a take the player runs on undisturbed.
    if (m_player && !m_recorder)
        play();
}

void EditorTransport::stepBar(int direction)
{
    const std::int64_t bar = std::max<std::int64_t>(1, m_document.barTicks());
    const std::int64_t p = playheadTick();
    if (direction > 0)
        seek((p / bar + 1) * bar);
    else
        seek(p % bar == 0 ? (p / bar - 1) * bar : p / bar * bar);
}

void EditorTransport::setTempo(double bpm)
{
    m_document.setTempoOverride(std::clamp(bpm, kMinTempo, kMaxTempo));
    m_host.changed();
    // The tempo is handed over when a player is made, so a running one is replaced at its current
    // position.
    if (m_player && !m_recorder)
        play(m_player->position());
}

// Brings edits into running playback by swapping the player's file; if the player refuses the
// swap, playback restarts at the same position. A take is left alone.
void EditorTransport::refreshPlayback()
{
    if (!m_player || m_recorder)
        return;
    MidiEditorContext* context = m_host.hostPage().context;
    std::optional<formats::MidiFile> file;
    if (context && context->elementPlaybackLink)
        file = context->elementPlaybackLink();
    if (!file)
        file = m_document.clipAsMidiFile();
    if (!m_player->replaceFile(*file))
        play(m_player->position());
}

void EditorTransport::loopZoneCommand()
{
    // A present loop is cleared; otherwise the selection becomes the loop, and without a selection
    // the status line explains how to draw one.
    if (m_gestures.hasLoop())
        m_gestures.setLoopRange(std::nullopt, std::nullopt);
    else if (m_host.selectedNotes().empty()) {
        m_host.setStatus(
            "Loop A-B: tërhiq me miun te shiriti i hollë sipër numrave të masave (vizorja), ose zgjidh notat dhe "
            "kliko përsëri.");
        m_host.changed();
    }
    else
        m_gestures.loopSelection();
}

std::optional<std::int64_t> EditorTransport::countInBeatsLeft() const
{
    if (!m_player || !m_player->isCountingIn())
        return std::nullopt;
    const std::int64_t beat = std::max<std::int64_t>(1, m_document.beatTicks());
    // Rounds up, so a begun beat still counts: with beats of 384, 385 ticks left show 2 and 384
    // show 1.
    return (m_player->countInRemaining() + beat - 1) / beat;
}

void EditorTransport::followPlayhead()
{
    if (m_host.closed() || !m_player)
        return;
    if (m_recorder) {
        // Held notes are lengthened to the playhead first, then the take's notes are synced, so
        // the repaint below follows both.
        m_recorder->growOpenNotes(m_player->position());
        syncTakeNotes();
    }
    if (m_viewport.horizontal().attached) {
        const double x = static_cast<double>(m_player->position()) * m_viewport.pixelsPerTick();
        // A scroll already asked for but not yet applied counts as the current offset, so it is
        // not asked for again.
        const double offset = m_viewport.pendingHorizontalOffset().value_or(m_viewport.horizontal().offset);
        // The view jumps when the playhead leaves it or comes within 40 pixels of its right edge,
        // and puts it 40 pixels from the left: with a width of 800 and offset 0, x = 761 scrolls
        // to 721.
        if (x < offset || x > offset + m_viewport.horizontal().viewport - 40)
            m_viewport.setPendingHorizontalOffset(
                std::clamp(x - 40, 0.0, std::max(0.0, m_viewport.horizontal().extent)));
    }
    paintPlayhead();
}

void EditorTransport::paintPlayhead()
{
    m_host.playheadMoved();
}

} // namespace brovane::midi_editor

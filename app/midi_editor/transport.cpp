// The editor's transport: one MidiPlayer on a lease of the shared MIDI output plays the clip (or, inside the style
// editor, the whole element), and a 40 ms timer follows its playhead.
#include "app/devices/midi_outputs.h"
#include "app/midi_editor/midi_editor_state.h"
#include "app/players/midi_player.h"

#include <algorithm>
#include <cmath>

namespace brovane::midi_editor {

namespace {
// Starts, stops and moves playback, and keeps the view and an open take in step with it. A set
// player means playback is on: play() drops the old player and output lease, builds new ones and
// starts the follow timer, and stopPlayback() undoes all three. Seeking, a tempo change and a file
// the player will not swap in go back through play(), so they share its start and loop rules. The
// player's end and error callbacks post to the UI thread and act only if that player is still the
// current one.
constexpr std::chrono::milliseconds kFollowInterval{40};
// setTempo() holds its value within these bounds: 500 becomes 300 and 10 becomes 30.
constexpr double kMinTempo = 30;
constexpr double kMaxTempo = 300;
} // namespace

std::int64_t MidiEditorState::playheadTick() const
{
    return player ? player->position() : cursorTick;
}

std::string MidiEditorState::formatBarBeat(std::int64_t tick) const
{
    return midi_editor::formatBarBeat(tick, barTicks(), beatTicks());
}

bool MidiEditorState::metronomeOn() const
{
    return m_page.context ? m_page.context->metronome : localMetronome;
}

void MidiEditorState::toggleMetronome()
{
    // A reference, so the flip lands in the same flag metronomeOn() reads: the context's when
    // there is one, else this editor's own.
    bool& on = m_page.context ? m_page.context->metronome : localMetronome;
    on = !on;
    if (player)
        player->metronomeOn = on;
    changed();
}

std::optional<std::int64_t> MidiEditorState::elementLength() const
{
    if (isPa5x())
        return std::nullopt;
    const auto variations = chordVariations();
    if (variations.empty())
        return std::nullopt;
    // Holds a stray index to the list: with 3 variations, 7 gives 2 and -1 gives 0. The empty case
    // has to return first, since clamp needs an upper bound not below the lower one.
    const int at = std::clamp(variationIndex, 0, static_cast<int>(variations.size()) - 1);
    return variations[static_cast<std::size_t>(at)]->length;
}

void MidiEditorState::play(std::optional<std::int64_t> from)
{
    if (!clip || m_closed)
        return;
    MidiEditorContext* context = m_page.context;
    if (context && context->elementPlaybackLink && hasUnappliedChanges && !isReadOnly() && !recorder)
        applyToStyle();
    if (context && context->soundSourceLink)
        context->soundSourceLink();
    // Not stop(), which would finish the recording while recorder is still needed below. The old
    // lease also goes before a new one is taken.
    stopPlayback();
    if (!m_services.midiOutputs || !m_services.uiThread || m_services.midiOutputs->listMidiOutputs().empty()) {
        setStatus("Asnjë dalje MIDI në këtë kompjuter.");
        changed();
        return;
    }
    try {
        const std::optional<formats::MidiFile> source =
            context && context->elementPlaybackLink ? context->elementPlaybackLink() : std::nullopt;
        const bool recording = recorder != nullptr;
        // A recording repeats even with loopOn off: over the loop if one is set, else over the
        // whole length.
        const bool ranged = hasLoop() && (loopOn || recording);
        std::int64_t start = from.value_or(cursorTick);
        // The loop end is exclusive: for 1920 to 3840, a start at 3839 stays and one at 3840 goes
        // back to 1920.
        if (ranged && (start < *loopStart || start >= *loopEnd))
            start = *loopStart;
        playerOutput = m_services.midiOutputs->acquireSharedMidiOutput();
        const std::optional<std::int64_t> sourceLength = source ? elementLength() : std::nullopt;
        playLength = sourceLength.value_or(clip->length);
        // The source carries no tempo of its own: the editor's is the style's unless the user changed it.
        auto made = std::make_unique<players::MidiPlayer>(
            *m_services.uiThread, *playerOutput, source ? *source : clipAsMidiFile(), editorTempo(),
            ranged ? *loopStart : 0, ranged ? *loopEnd : playLength, loopOn || recording);
        made->metronomeOn = metronomeOn();
        made->beatLength = beatTicks();
        made->barLength = barTicks();
        made->setMutedChannels(context && context->mutedChannels ? context->mutedChannels() : std::set<int>{});
        players::MidiPlayer* raw = made.get();
        std::weak_ptr<bool> alive = m_alive;
        // The player ends inside its own timer: the page's stop runs after it has returned.
        made->onEnd = [this, alive, raw] {
            m_services.uiThread->post([this, alive, raw] {
                const std::shared_ptr<bool> living = alive.lock();
                if (living && *living && player.get() == raw)
                    stop();
            });
        };
        made->onError = [this, alive, raw](const std::string& error) {
            m_services.uiThread->post([this, alive, raw, error] {
                const std::shared_ptr<bool> living = alive.lock();
                if (!living || !*living || player.get() != raw)
                    return;
                // Stopping comes first because it may set a status of its own; the player's error
                // is set after it.
                stopPlayback();
                setStatus(error);
                changed();
            });
        };
        const std::int64_t countIn = recording && context ? context->countInBars * barTicks() : 0;
        made->play(start, countIn);
        // Set only once play() has returned. If that throws, made is destroyed first and the catch
        // below releases the output it was built on.
        player = std::move(made);
        m_followTimer = m_services.uiThread->startRepeating(kFollowInterval, [this, alive] {
            const std::shared_ptr<bool> living = alive.lock();
            if (living && *living)
                followPlayhead();
        });
    }
    catch (const std::exception& e) {
        stopPlayback();
        setStatusFromError(e);
        changed();
        return;
    }
    changed();
    if (context && context->onTransportChange)
        context->onTransportChange();
}

void MidiEditorState::stopPlayback()
{
    if (m_followTimer != 0 && m_services.uiThread)
        m_services.uiThread->cancel(m_followTimer);
    m_followTimer = 0;
    // Both members are emptied before the release runs. Locals are destroyed in reverse order, so
    // the player goes before the output it was built on.
    std::unique_ptr<devices::MidiOutPort> output = std::move(playerOutput);
    std::unique_ptr<players::MidiPlayer> stopping = std::move(player);
    if (const std::optional<std::string> failure = players::stopAndRelease(stopping, output))
        setStatus(*failure);
}

void MidiEditorState::stop()
{
    finishRecording();
    stopPlayback();
    if (m_closed)
        return;
    changed();
    if (m_page.context && m_page.context->onTransportChange)
        m_page.context->onTransportChange();
}

void MidiEditorState::pause()
{
    // stop() itself stores no position, so the playhead is kept here for the next play() to start
    // from.
    if (player)
        cursorTick = player->position();
    stop();
}

void MidiEditorState::togglePlay()
{
    if (player)
        stop();
    else
        play();
}

void MidiEditorState::seek(std::int64_t tick)
{
    if (!clip)
        return;
    // The last valid tick is length - 1: in a clip of 7680, 9000 becomes 7679. The inner max keeps
    // the range valid for an empty clip, which gives 0.
    cursorTick = std::clamp<std::int64_t>(tick, 0, std::max<std::int64_t>(clip->length - 1, 0));
    changed();
    if (player && !recorder)
        play();
}

void MidiEditorState::stepBar(int direction)
{
    const std::int64_t bar = std::max<std::int64_t>(1, barTicks());
    const std::int64_t p = playheadTick();
    // With bars of 1920, tick 2000 steps forward to 3840 and back to 1920, the start of its own
    // bar. From exactly 1920 it steps back to 0, and from 0 the negative result is clamped by
    // seek().
    if (direction > 0)
        seek((p / bar + 1) * bar);
    else
        seek(p % bar == 0 ? (p / bar - 1) * bar : p / bar * bar);
}

void MidiEditorState::setTempo(double bpm)
{
    tempoOverride = std::clamp(bpm, kMinTempo, kMaxTempo);
    changed();
    // The tempo is handed over when a player is built, so a change needs a new one, started at the
    // old position. During a recording the value is only stored.
    if (player && !recorder)
        play(player->position());
}

void MidiEditorState::refreshPlayback()
{
    if (!player || recorder)
        return;
    MidiEditorContext* context = m_page.context;
    std::optional<formats::MidiFile> file;
    if (context && context->elementPlaybackLink)
        file = context->elementPlaybackLink();
    if (!file)
        file = clipAsMidiFile();
    if (!player->replaceFile(*file))
        play(player->position());
}

void MidiEditorState::loopZoneCommand()
{
    if (hasLoop())
        setLoopRange(std::nullopt, std::nullopt);
    else if (selection.empty()) {
        setStatus("Loop A-B: tërhiq me miun te shiriti i hollë sipër numrave të masave (vizorja), ose zgjidh notat dhe "
                  "kliko përsëri.");
        changed();
    }
    else
        loopSelection();
}

std::optional<std::int64_t> MidiEditorState::countInBeatsLeft() const
{
    if (!player || !player->isCountingIn())
        return std::nullopt;
    const std::int64_t beat = std::max<std::int64_t>(1, beatTicks());
    // Rounds up, so a begun beat still counts: with beats of 480, 481 ticks left give 2 and 480
    // give 1.
    return (player->countInRemaining() + beat - 1) / beat;
}

void MidiEditorState::followPlayhead()
{
    if (m_closed || !player)
        return;
    if (recorder) {
        recorder->growOpenNotes(player->position());
        syncTakeNotes();
    }
    if (horizontal.attached) {
        const double x = static_cast<double>(player->position()) * pixelsPerTick;
        // A scroll still pending counts as the current offset, so the test does not run against a
        // place the view is about to leave.
        const double offset = pendingHorizontalOffset.value_or(horizontal.offset);
        // With offset 0 and a viewport of 800, the view turns once x passes 760, and puts the
        // playhead 40 pixels from the left edge unless the clamp holds it back.
        if (x < offset || x > offset + horizontal.viewport - 40)
            pendingHorizontalOffset = std::clamp(x - 40, 0.0, std::max(0.0, horizontal.extent));
    }
    paintPlayhead();
}

void MidiEditorState::paintPlayhead()
{
    if (onPlayhead)
        onPlayhead();
    else
        changed();
}

} // namespace brovane::midi_editor

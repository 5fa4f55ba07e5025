// The editor's transport: one MidiPlayer on a lease of the shared MIDI output plays the clip (or, inside the style
// editor, the whole element), and a 40 ms timer follows its playhead.
#include "app/midi_editor/editor_transport.h"

#include "app/devices/midi_outputs.h"
#include "app/midi_editor/midi_editor_state.h"
#include "app/midi_editor/take_recorder.h"
#include "app/players/midi_player.h"

#include <algorithm>
#include <cmath>

namespace brovane::midi_editor {

EditorTransport::EditorTransport(MidiEditorState& editor) : m_editor(editor) {}

EditorTransport::~EditorTransport() = default;

namespace {

// Pads with zeros on the left and never truncates: 7 at width 3 gives 007, 1000 stays 1000.
std::string padded(std::int64_t value, int width)
{
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

// The % operator takes the sign of the dividend, so a negative remainder is lifted into 0..b − 1:
// -1 over 1536 gives 1535. b must be positive.
std::int64_t floorMod(std::int64_t a, std::int64_t b)
{
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

} // namespace

// Bars and beats count from 1, ticks from 0. With bars of 1536 and beats of 384, tick 2000 lies
// 464 ticks into the second bar and reads 002.02.080; tick -1 reads 000.04.383.
std::string formatBarBeatTick(std::int64_t tick, std::int64_t barTicks, std::int64_t beatTicks)
{
    // Both lengths are divisors below, so zero is raised to 1.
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

// Leases the output on first use and keeps it for later auditions. Returns null when there is no
// MIDI service, no output is listed or a call throws; callers must check.
devices::SharedMidiOutput* EditorTransport::auditionOutput()
{
    if (!m_editor.m_services.midiOutputs)
        return nullptr;
    try {
        if (m_editor.m_services.midiOutputs->listMidiOutputs().empty())
            return nullptr;
        if (m_editor.m_page.context && m_editor.m_page.context->soundSourceLink)
            m_editor.m_page.context->soundSourceLink();
        if (!m_audition)
            m_audition = m_editor.m_services.midiOutputs->acquireSharedMidiOutput();
        const int channel = m_editor.document().trackChannel();
        const std::optional<formats::SoundAddress> sound = m_editor.document().selectedTrackSound();
        // The sound is sent again just when the channel or the sound differs from what was last
        // announced. A track without a sound is remembered too, but sends nothing.
        if (!m_announced || m_announced->first != channel || m_announced->second != sound) {
            m_announced = std::pair{channel, sound};
            if (sound) {
                const auto ch = static_cast<std::uint8_t>(channel & 0x0F);
                // Bank select goes out as controller 0 and then 32, with the program change last,
                // because a receiver applies the chosen bank when the program change arrives.
                m_audition->send({static_cast<std::uint8_t>(0xB0 | ch), 0, static_cast<std::uint8_t>(sound->msb)});
                m_audition->send({static_cast<std::uint8_t>(0xB0 | ch), 32, static_cast<std::uint8_t>(sound->lsb)});
                m_audition->send({static_cast<std::uint8_t>(0xC0 | ch), static_cast<std::uint8_t>(sound->program)});
            }
        }
        return m_audition.get();
    }
    catch (const std::exception&) {
        // Dropping the lease together with the announced sound makes the next audition open an
        // output anew and send the sound again, even if the failure came halfway through the
        // messages.
        m_audition.reset();
        m_announced.reset();
        return nullptr;
    }
}

// Plays the notes without a player: each note becomes two one-shot timers, one for its start and
// one for its end, with start ticks counted from the moment of the call.
void EditorTransport::previewNotes(const std::vector<formats::ClipNote>& notes)
{
    if (notes.empty())
        return;
    devices::SharedMidiOutput* output = auditionOutput();
    if (!output || !m_editor.m_services.uiThread) {
        if (!m_editor.m_closed) {
            m_editor.setStatus("S'ka dalje MIDI për të dëgjuar akordin.");
            m_editor.changed();
        }
        return;
    }
    const auto ch = static_cast<std::uint8_t>(m_editor.document().trackChannel() & 0x0F);
    // A beat has 384 ticks here, so at 120 bpm a tick lasts about 1.3 ms and 384 ticks last 500
    // ms.
    const double msPerTick = 60000.0 / (m_editor.document().editorTempo() * 384.0);
    std::weak_ptr<bool> alive = m_editor.m_alive;
    auto sendLater = [this, alive](double ms, devices::MidiMessage message) {
        m_editor.m_services.uiThread->startOneShot(std::chrono::milliseconds(std::llround(ms)), [this, alive, message] {
            // A timer can fire after the editor is gone, so the alive flag is checked before any
            // member is touched. The lease is checked as well, since a failed audition may have
            // dropped it in the meantime.
            const std::shared_ptr<bool> living = alive.lock();
            if (living && *living && m_audition && !m_audition->released())
                m_audition->send(message);
        });
    };
    for (const formats::ClipNote& note : notes) {
        const auto pitch = static_cast<std::uint8_t>(std::clamp(note.pitch, 0, 127));
        // Velocity is kept at 1 or more because a note-on with velocity 0 means note-off in MIDI.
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

// While a player exists its position counts; cursorTick is where the next play starts and does not
// move along with playback.
std::int64_t EditorTransport::playheadTick() const
{
    return player ? player->position() : cursorTick;
}

std::string EditorTransport::formatBarBeat(std::int64_t tick) const
{
    return midi_editor::formatBarBeat(tick, m_editor.document().barTicks(), m_editor.document().beatTicks());
}

bool EditorTransport::metronomeOn() const
{
    return m_editor.m_page.context ? m_editor.m_page.context->metronome : localMetronome;
}

void EditorTransport::toggleMetronome()
{
    // The reference picks the same flag that metronomeOn reads: the context's if there is one,
    // else the transport's own.
    bool& on = m_editor.m_page.context ? m_editor.m_page.context->metronome : localMetronome;
    on = !on;
    // A running player holds its own copy of the flag, set in play, so it has to be told
    // separately.
    if (player)
        player->metronomeOn = on;
    m_editor.changed();
}

// Without a value, play falls back to the clip's length.
std::optional<std::int64_t> EditorTransport::elementLength() const
{
    if (m_editor.document().isPa5x())
        return std::nullopt;
    const auto variations = m_editor.document().chordVariations();
    if (variations.empty())
        return std::nullopt;
    // The stored index may lie past the list, so it is clamped: index 5 with three variations
    // takes the last one.
    const int at = std::clamp(m_editor.document().variationIndex, 0, static_cast<int>(variations.size()) - 1);
    return variations[static_cast<std::size_t>(at)]->length;
}

// Starts playback from the given tick or the cursor, replacing any player already running. Seeking
// and tempo changes also come through here, so a restart builds a new player with the current
// tempo, loop and muted channels. A failure ends in a status message with nothing left playing.
void EditorTransport::play(std::optional<std::int64_t> from)
{
    if (!m_editor.document().clip || m_editor.m_closed)
        return;
    MidiEditorContext* context = m_editor.m_page.context;
    // The element link supplies the file to play, so pending edits go into the style first, to be
    // there when the link is asked. A read-only document and a running recording are left alone.
    if (context && context->elementPlaybackLink && m_editor.document().hasUnappliedChanges &&
        !m_editor.document().isReadOnly() && !recorder)
        m_editor.document().applyToStyle();
    if (context && context->soundSourceLink)
        context->soundSourceLink();
    // The old player and its lease go before a new lease is taken.
    stopPlayback();
    if (!m_editor.m_services.midiOutputs || !m_editor.m_services.uiThread ||
        m_editor.m_services.midiOutputs->listMidiOutputs().empty()) {
        m_editor.setStatus("Asnjë dalje MIDI në këtë kompjuter.");
        m_editor.changed();
        return;
    }
    try {
        const std::optional<formats::MidiFile> source =
            context && context->elementPlaybackLink ? context->elementPlaybackLink() : std::nullopt;
        const bool recording = recorder != nullptr;
        // Recording uses a set loop range even when looping is switched off.
        const bool ranged = m_editor.gestures().hasLoop() && (m_editor.gestures().loopOn || recording);
        std::int64_t start = from.value_or(cursorTick);
        // The range's end is exclusive: with a loop of 1536..3072, a cursor at 3072 starts at
        // 1536.
        if (ranged && (start < *m_editor.gestures().loopStart || start >= *m_editor.gestures().loopEnd))
            start = *m_editor.gestures().loopStart;
        playerOutput = m_editor.m_services.midiOutputs->acquireSharedMidiOutput();
        // The element can be longer or shorter than the clip being edited, so its own length
        // counts when the link gave a file; otherwise the clip's does.
        const std::optional<std::int64_t> sourceLength = source ? elementLength() : std::nullopt;
        playLength = sourceLength.value_or(m_editor.document().clip->length);
        // The source carries no tempo of its own: the editor's is the style's unless the user changed it.
        auto made = std::make_unique<players::MidiPlayer>(
            *m_editor.m_services.uiThread, *playerOutput, source ? *source : m_editor.document().clipAsMidiFile(),
            m_editor.document().editorTempo(), ranged ? *m_editor.gestures().loopStart : 0,
            ranged ? *m_editor.gestures().loopEnd : playLength, m_editor.gestures().loopOn || recording);
        made->metronomeOn = metronomeOn();
        made->beatLength = m_editor.document().beatTicks();
        made->barLength = m_editor.document().barTicks();
        made->setMutedChannels(context && context->mutedChannels ? context->mutedChannels() : std::set<int>{});
        players::MidiPlayer* raw = made.get();
        std::weak_ptr<bool> alive = m_editor.m_alive;
        // The player ends inside its own timer: the page's stop runs after it has returned.
        made->onEnd = [this, alive, raw] {
            // By the time the posted call runs, another player may have taken over. raw is
            // compared and not dereferenced, so a late end from an old player does not stop the
            // new one.
            m_editor.m_services.uiThread->post([this, alive, raw] {
                const std::shared_ptr<bool> living = alive.lock();
                if (living && *living && player.get() == raw)
                    stop();
            });
        };
        made->onError = [this, alive, raw](const std::string& error) {
            // The error text is captured by value because the posted call runs after the callback
            // has returned.
            m_editor.m_services.uiThread->post([this, alive, raw, error] {
                const std::shared_ptr<bool> living = alive.lock();
                if (!living || !*living || player.get() != raw)
                    return;
                stopPlayback();
                m_editor.setStatus(error);
                m_editor.changed();
            });
        };
        // A count-in is given when recording and in ticks: two bars of 1536 make 3072.
        const std::int64_t countIn = recording && context ? context->countInBars * m_editor.document().barTicks() : 0;
        made->play(start, countIn);
        // The player becomes the member after its play has returned, so a throw there leaves the
        // member empty and the catch block gives the lease back.
        player = std::move(made);
        // The timer drives scrolling, the growing take and the playhead until stopPlayback cancels
        // it.
        m_followTimer = m_editor.m_services.uiThread->startRepeating(kFollowInterval, [this, alive] {
            const std::shared_ptr<bool> living = alive.lock();
            if (living && *living)
                followPlayhead();
        });
    }
    catch (const std::exception& e) {
        stopPlayback();
        m_editor.setStatusFromError(e);
        m_editor.changed();
        return;
    }
    m_editor.changed();
    if (context && context->onTransportChange)
        context->onTransportChange();
}

// Ends the sound without finishing a recording or telling listeners, which is why play can use it
// for a restart; stop adds both.
void EditorTransport::stopPlayback()
{
    if (m_followTimer != 0 && m_editor.m_services.uiThread)
        m_editor.m_services.uiThread->cancel(m_followTimer);
    // Zero stands for no timer running.
    m_followTimer = 0;
    // Both members are emptied before the player is stopped, so an end or error callback posted
    // earlier no longer finds its player and does nothing. The player is declared after the output
    // it was built on and is therefore destroyed before it.
    std::unique_ptr<devices::MidiOutPort> output = std::move(playerOutput);
    std::unique_ptr<players::MidiPlayer> stopping = std::move(player);
    if (const std::optional<std::string> failure = players::stopAndRelease(stopping, output))
        m_editor.setStatus(*failure);
}

void EditorTransport::stop()
{
    // The recording is finished while the player still exists, before stopPlayback takes it away.
    finishRecording();
    stopPlayback();
    // A closed editor still gets its playback ended, but no more notifications.
    if (m_editor.m_closed)
        return;
    m_editor.changed();
    if (m_editor.m_page.context && m_editor.m_page.context->onTransportChange)
        m_editor.m_page.context->onTransportChange();
}

void EditorTransport::pause()
{
    // The position must be read before stop destroys the player. This is what sets pause apart
    // from stop, which leaves the cursor where it was, so the next play starts there again.
    if (player)
        cursorTick = player->position();
    stop();
}

void EditorTransport::togglePlay()
{
    if (player)
        stop();
    else
        play();
}

void EditorTransport::seek(std::int64_t tick)
{
    if (!m_editor.document().clip)
        return;
    // The cursor stays on the clip's last tick at most. The inner max keeps the upper bound at 0
    // for an empty clip, as std::clamp needs bounds in order.
    cursorTick = std::clamp<std::int64_t>(tick, 0, std::max<std::int64_t>(m_editor.document().clip->length - 1, 0));
    m_editor.changed();
    // A running player is restarted at the new cursor; during a recording just the cursor moves.
    if (player && !recorder)
        play();
}

// Forward goes to the next bar line, back to the start of the current bar, or to the previous bar
// if already on a line. With bars of 1536, tick 2000 goes to 3072 or 1536, and 1536 goes back to
// 0. seek clamps steps beyond either end.
void EditorTransport::stepBar(int direction)
{
    const std::int64_t bar = std::max<std::int64_t>(1, m_editor.document().barTicks());
    const std::int64_t p = playheadTick();
    if (direction > 0)
        seek((p / bar + 1) * bar);
    else
        seek(p % bar == 0 ? (p / bar - 1) * bar : p / bar * bar);
}

void EditorTransport::setTempo(double bpm)
{
    m_editor.document().tempoOverride = std::clamp(bpm, kMinTempo, kMaxTempo);
    m_editor.changed();
    // The player received its tempo when it was built, so a new one starts at the same position.
    // The position is read as the argument, before play removes the old player.
    if (player && !recorder)
        play(player->position());
}

// Brings edits into running playback, choosing the file as play does: the element link's if it
// gives one, else the clip. A recording is not disturbed.
void EditorTransport::refreshPlayback()
{
    if (!player || recorder)
        return;
    MidiEditorContext* context = m_editor.m_page.context;
    std::optional<formats::MidiFile> file;
    if (context && context->elementPlaybackLink)
        file = context->elementPlaybackLink();
    if (!file)
        file = m_editor.document().clipAsMidiFile();
    // If the player does not take the new file, playback restarts at the current position.
    if (!player->replaceFile(*file))
        play(player->position());
}

// An existing loop is removed, otherwise the selected notes set one; with neither, the status
// explains how to make a loop.
void EditorTransport::loopZoneCommand()
{
    if (m_editor.gestures().hasLoop())
        m_editor.gestures().setLoopRange(std::nullopt, std::nullopt);
    else if (m_editor.m_selection.empty()) {
        m_editor.setStatus(
            "Loop A-B: tërhiq me miun te shiriti i hollë sipër numrave të masave (vizorja), ose zgjidh notat dhe "
            "kliko përsëri.");
        m_editor.changed();
    }
    else
        m_editor.gestures().loopSelection();
}

std::optional<std::int64_t> EditorTransport::countInBeatsLeft() const
{
    if (!player || !player->isCountingIn())
        return std::nullopt;
    const std::int64_t beat = std::max<std::int64_t>(1, m_editor.document().beatTicks());
    // Rounded up, so a beat counts until it is over: with beats of 384, 385 ticks left give 2, and
    // 384 or 1 give 1.
    return (player->countInRemaining() + beat - 1) / beat;
}

void EditorTransport::followPlayhead()
{
    if (m_editor.m_closed || !player)
        return;
    // Held notes are lengthened to the playhead and synced before painting, so the take is seen
    // growing.
    if (recorder) {
        recorder->growOpenNotes(player->position());
        syncTakeNotes();
    }
    if (m_editor.viewport().horizontal.attached) {
        // A scroll that is requested but not yet applied counts as the current offset, so the next
        // tick of the timer does not judge by the old one.
        const double x = static_cast<double>(player->position()) * m_editor.viewport().pixelsPerTick;
        const double offset =
            m_editor.viewport().pendingHorizontalOffset.value_or(m_editor.viewport().horizontal.offset);
        // The view jumps once the playhead leaves it on the left or comes within 40 pixels of the
        // right edge, and puts it 40 pixels from the left. With a viewport of 800 at offset 0, x =
        // 770 scrolls to 730.
        if (x < offset || x > offset + m_editor.viewport().horizontal.viewport - 40)
            m_editor.viewport().pendingHorizontalOffset =
                std::clamp(x - 40, 0.0, std::max(0.0, m_editor.viewport().horizontal.extent));
    }
    paintPlayhead();
}

// With a playhead callback installed, a timer tick goes to it alone and skips the editor's general
// change notice.
void EditorTransport::paintPlayhead()
{
    if (m_editor.m_onPlayhead)
        m_editor.m_onPlayhead();
    else
        m_editor.changed();
}

} // namespace brovane::midi_editor

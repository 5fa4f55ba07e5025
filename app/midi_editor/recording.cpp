// The editor's MIDI input: thru to the edited track's channel, lit keys, the chord pads' keys and takes recorded
// over the repeating clip.
#include "app/devices/midi_outputs.h"
#include "app/midi_editor/clip_document.h"
#include "app/midi_editor/editor_keys.h"
#include "app/midi_editor/editor_transport.h"
#include "app/midi_editor/quantize.h"
#include "app/midi_editor/roll_viewport.h"
#include "app/midi_editor/take_recorder.h"
#include "app/players/midi_player.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>

namespace brovane::midi_editor {

// Only good for comparing with other values of this method: the clock is a steady one, not the
// time of day. The UI thread's clock is preferred because the timers of holdKey run there.
std::int64_t EditorTransport::nowMs() const
{
    const auto now =
        m_host.hostServices().uiThread ? m_host.hostServices().uiThread->now() : std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

// Can be called again at any time: with the wanted device already open it changes nothing,
// otherwise it closes the old input and opens the new one.
void EditorTransport::connectMidiInput()
{
    const std::vector<std::string> names =
        m_host.hostServices().midiInputNames ? m_host.hostServices().midiInputNames() : std::vector<std::string>{};
    const std::optional<std::string> wanted =
        m_host.hostServices().settings ? m_host.hostServices().settings->midiIn() : std::nullopt;
    // The first device is the fallback when no input is saved or the saved one is not plugged in;
    // -1 means there is none and closes the input.
    int index = names.empty() ? -1 : 0;
    if (wanted)
        if (const auto at = std::ranges::find(names, *wanted); at != names.end())
            index = static_cast<int>(at - names.begin());
    // The input and its name go together, because the check for an already open device needs both.
    const auto closeInput = [this] {
        if (m_midiInput)
            m_midiInput->close();
        m_midiInput.reset();
        midiInputName.reset();
    };
    if (index < 0 || !m_host.hostServices().listenMidiInput) {
        closeInput();
        return;
    }
    const std::string& name = names[static_cast<std::size_t>(index)];
    if (m_midiInput && midiInputName == name)
        return;
    // Closed before the next one opens, so two inputs never feed handleMidiInput at once.
    closeInput();
    try {
        // The callback can outlive this object, so it holds a weak token and touches the transport
        // only while the token is alive and true.
        std::weak_ptr<bool> alive = m_host.aliveToken();
        m_midiInput = m_host.hostServices().listenMidiInput(index, [this, alive](const devices::MidiMessage& message) {
            const std::shared_ptr<bool> living = alive.lock();
            if (living && *living)
                handleMidiInput(message);
        });
        // Set only after the listen succeeded; when it throws, no name is left and the next call
        // tries again.
        midiInputName = name;
    }
    catch (const std::exception& e) {
        m_midiInput.reset();
        m_host.setStatusFromError(e);
        m_host.changed();
    }
}

void EditorTransport::handleMidiInput(const std::vector<std::uint8_t>& m)
{
    // A message of no bytes has no kind to read.
    if (m_host.closed() || m.empty())
        return;
    // Dropping the low four bits removes the channel, so the keyboard may send on any channel.
    const int kind = m[0] & 0xF0;
    // System messages and program changes stop here, so the keyboard cannot switch the sound of
    // the edited track.
    if (kind == 0xF0 || kind == 0xC0)
        return;
    const bool note = (kind == 0x90 || kind == 0x80) && m.size() >= 3;
    // While the chord pads listen, keys 36 to 51 become pads 0 to 15. They are used up here,
    // releases included: they light no key, make no thru sound and are not recorded.
    if (m_padKeyHandler && note && m[1] >= 36 && m[1] <= 51) {
        if (kind == 0x90 && m[2] > 0)
            m_padKeyHandler(m[1] - 36);
        return;
    }
    if (note) {
        // A note-on with velocity 0 is a release in MIDI, so both forms of release put out the
        // key.
        if (kind == 0x90 && m[2] > 0)
            holdKey(m[1]);
        else
            heldKeys.erase(m[1]);
        paintPlayhead();
    }
    const std::optional<std::string> output =
        m_host.hostServices().settings ? m_host.hostServices().settings->midiOut() : std::nullopt;
    // A keyboard that is also the output would get its own messages back, so thru is skipped for
    // it.
    const bool sameDevice = output && midiInputName && sameMidiDevice(*output, *midiInputName);
    const bool monitor = m_host.hostPage().context ? m_host.hostPage().context->monitor : true;
    if (monitor && !sameDevice) {
        if (devices::SharedMidiOutput* audition = auditionOutput()) {
            devices::MidiMessage thru = m;
            // The kind is kept and the channel replaced: 0x93 on a track of channel 9 goes out as
            // 0x99.
            thru[0] = static_cast<std::uint8_t>(kind | (m_document.trackChannel() & 0x0F));
            try {
                audition->send(thru);
            }
            catch (const std::exception&) {
                m_audition.reset(); // the next message acquires a new lease
                m_announced.reset();
            }
        }
    }
    // Only notes reach the recorder; controllers and pitch bend are heard through thru but not
    // recorded.
    if (!m_recorder || !m_player || !note)
        return;
    // Notes in the count-in are dropped until its last half beat, so a first note played slightly
    // early still counts. With a beat of 480 ticks, it is kept from 240 ticks before the start.
    if (m_player->isCountingIn() && m_player->countInRemaining() > m_document.beatTicks() / 2)
        return;
    m_recorder->feed(m_player->position(), m);
    syncTakeNotes();
    paintPlayhead();
}

// Copies the lengths and release velocities from the recorder to the clip, as a note is added when
// its key goes down and gets its length later.
void EditorTransport::syncTakeNotes()
{
    if (!m_recorder || !m_document.clip())
        return;
    const std::vector<formats::ClipNote>& notes = m_recorder->notes();
    // The k-th note of the take is the clip's note of the k-th take id.
    const std::vector<NoteId> ids(
        m_takeIds.begin(), m_takeIds.begin() + static_cast<std::ptrdiff_t>(std::min(notes.size(), m_takeIds.size())));
    std::unordered_map<NoteId, std::size_t> played;
    for (std::size_t k = 0; k < ids.size(); ++k)
        played[ids[k]] = k;
    m_document.changeNotes(ids, [&](EditNote& n) {
        const formats::ClipNote& note = notes[played.at(n.id)];
        n.length = note.length;
        n.releaseVelocity = note.releaseVelocity;
    });
}

void EditorTransport::toggleRecording()
{
    if (!m_document.clip() || m_document.isReadOnly() || m_host.closed())
        return;
    if (m_recorder) {
        stop();
        return;
    }
    // A clip of only its set-up bar has no loop to fold the take into.
    if (m_document.clip()->length < 1) {
        m_host.setStatus("Ky clip s'ka gjatësi për regjistrim.");
        m_host.changed();
        return;
    }
    connectMidiInput();
    if (!m_midiInput) {
        m_host.setStatus("Lidh një tastierë MIDI dhe zgjidhe te Audio / MIDI.");
        m_host.changed();
        return;
    }
    // Earlier edits are applied before the take starts; the branch for a failed play() relies on
    // this when it clears the flag.
    if (m_document.hasUnappliedChanges())
        m_document.applyToStyle();
    // This one snapshot covers the whole take, since onNote pushes none. It must be dropped again
    // when nothing gets recorded.
    m_document.pushUndo();
    m_host.selectedNotes().clear();
    m_takeIds.clear();
    // A grid of 1 records the notes as played.
    m_recorder =
        std::make_unique<TakeRecorder>(m_document.clip()->length, autoQuantizeOn() ? m_viewport.gridTicks() : 1);
    // Set before play(), so no note can arrive without a listener.
    m_recorder->onNote = [this](std::size_t index) {
        EditNote added = EditNote::from(m_recorder->notes()[index]);
        m_document.addNote(added);
        m_host.selectedNotes().insert(added.id);
        // Appended in the recorder's order, which syncTakeNotes needs to match its notes with
        // those of the clip.
        m_takeIds.push_back(added.id);
    };
    play();
    // A failed play() shows only in the missing player, so the preparations are undone here.
    if (!m_player) {
        m_recorder.reset();
        m_document.dropUnchangedSnapshot();
        m_document.setHasUnappliedChanges(false);
        m_host.changed();
        return;
    }
    m_host.setStatus("Regjistrim nga {d}: luaj mbi pattern-in që përsëritet. Kliko përsëri për të ndalur.",
                     {{"d", midiInputName.value_or("")}});
    m_host.changed();
}

void EditorTransport::finishRecording()
{
    if (!m_recorder)
        return;
    const std::int64_t grid = m_recorder->grid();
    const std::vector<formats::ClipNote> notes = m_recorder->finish(m_player ? m_player->position() : 0);
    // Must run before the recorder is reset, since it reads the final lengths from it.
    syncTakeNotes();
    m_recorder.reset();
    if (notes.empty()) {
        // The take's snapshot goes: the clip is as it was.
        m_document.dropUnchangedSnapshot();
        m_host.setStatus("Asnjë notë nuk u regjistrua.");
    }
    else {
        // The take becomes the selection, so the next quantize takes just these notes.
        m_host.selectedNotes() = std::set<NoteId>(m_takeIds.begin(), m_takeIds.end());
        const shell::TextParams params{{"n", std::to_string(notes.size())}};
        if (grid < 2)
            m_host.setStatus(
                "U regjistruan {n} nota (të zgjedhura). Q = quantize. Kliko \"Zbato te stili\" për t'i shkruar.",
                params);
        else
            m_host.setStatus("U regjistruan {n} nota me Auto Quantize. Kliko \"Zbato te stili\" për t'i shkruar.",
                             params);
    }
    m_takeIds.clear();
    m_host.changed();
}

bool EditorTransport::autoQuantizeOn() const
{
    return m_host.hostPage().context ? m_host.hostPage().context->autoQuantize : localAutoQuantize;
}

void EditorTransport::toggleAutoQuantize()
{
    // A reference, so the switch changes the same flag autoQuantizeOn reads. A running take keeps
    // the grid its recorder was created with.
    bool& on = m_host.hostPage().context ? m_host.hostPage().context->autoQuantize : localAutoQuantize;
    on = !on;
    if (on)
        m_host.setStatus("Auto Quantize ON: notat e regjistruara bien te grila {g}.",
                         {{"g", noteLengthLabel(m_viewport.gridTicks())}});
    else
        m_host.setStatus("Auto Quantize OFF: notat regjistrohen siç luhen. Pas regjistrimit shtyp Q për quantize.");
    m_host.changed();
}

std::string EditorTransport::autoQuantizeKeyText() const
{
    std::string text;
    for (const shell::ShortcutChord& chord : editorChordsFor(m_host.hostServices().settings, "autoQuant"))
        text += (text.empty() ? "" : " / ") + chord.keyName();
    return text;
}

// A duration of 0 or less lights the key until it is erased from heldKeys. Otherwise it goes dark
// by time alone: its entry stays, and litPitches skips it once expired.
void EditorTransport::holdKey(int key, int durationMs)
{
    heldKeys[key] = durationMs > 0 ? nowMs() + durationMs : kHeldForever;
    if (durationMs <= 0 || !m_host.hostServices().uiThread)
        return;
    std::weak_ptr<bool> alive = m_host.aliveToken();
    // Fires 20 ms after the expiry, so the repaint finds the key already dark: a key held for 200
    // ms is repainted at 220.
    m_host.hostServices().uiThread->startOneShot(std::chrono::milliseconds(durationMs + 20), [this, alive] {
        const std::shared_ptr<bool> living = alive.lock();
        if (living && *living)
            m_host.changed();
    });
}

std::set<int> EditorTransport::litPitches() const
{
    std::set<int> lit;
    const std::int64_t now = nowMs();
    for (const auto& [key, expiry] : heldKeys)
        if (expiry > now)
            lit.insert(key);
    return lit;
}

} // namespace brovane::midi_editor

// The editor's MIDI input: thru to the edited track's channel, lit keys, the chord pads' keys and takes recorded
// over the repeating clip.
#include "app/devices/midi_outputs.h"
#include "app/midi_editor/midi_editor_state.h"
#include "app/players/midi_player.h"

#include <algorithm>

namespace brovane::midi_editor {

std::int64_t MidiEditorState::nowMs() const
{
    const auto now = m_services.uiThread ? m_services.uiThread->now() : std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

void MidiEditorState::connectMidiInput()
{
    const std::vector<std::string> names =
        m_services.midiInputNames ? m_services.midiInputNames() : std::vector<std::string>{};
    const std::optional<std::string> wanted = m_services.settings ? m_services.settings->midiIn() : std::nullopt;
    int index = names.empty() ? -1 : 0;
    if (wanted)
        if (const auto at = std::ranges::find(names, *wanted); at != names.end())
            index = static_cast<int>(at - names.begin());
    const auto closeInput = [this] {
        if (midiInput)
            midiInput->close();
        midiInput.reset();
        midiInputName.reset();
    };
    if (index < 0 || !m_services.listenMidiInput) {
        closeInput();
        return;
    }
    const std::string& name = names[static_cast<std::size_t>(index)];
    if (midiInput && midiInputName == name)
        return;
    closeInput();
    try {
        std::weak_ptr<bool> alive = m_alive;
        midiInput = m_services.listenMidiInput(index, [this, alive](const devices::MidiMessage& message) {
            const std::shared_ptr<bool> living = alive.lock();
            if (living && *living)
                handleMidiInput(message);
        });
        midiInputName = name;
    }
    catch (const std::exception& e) {
        midiInput.reset();
        setStatusFromError(e);
        changed();
    }
}

void MidiEditorState::handleMidiInput(const std::vector<std::uint8_t>& m)
{
    // A message of no bytes has no kind to read.
    if (m_closed || m.empty())
        return;
    const int kind = m[0] & 0xF0;
    if (kind == 0xF0 || kind == 0xC0)
        return;
    const bool note = (kind == 0x90 || kind == 0x80) && m.size() >= 3;
    if (padKeyHandler && note && m[1] >= 36 && m[1] <= 51) {
        if (kind == 0x90 && m[2] > 0)
            padKeyHandler(m[1] - 36);
        return;
    }
    if (note) {
        if (kind == 0x90 && m[2] > 0)
            holdKey(m[1]);
        else
            heldKeys.erase(m[1]);
        paintPlayhead();
    }
    const std::optional<std::string> output = m_services.settings ? m_services.settings->midiOut() : std::nullopt;
    const bool sameDevice = output && midiInputName && sameMidiDevice(*output, *midiInputName);
    const bool monitor = m_page.context ? m_page.context->monitor : true;
    if (monitor && !sameDevice) {
        if (devices::SharedMidiOutput* audition = auditionOutput()) {
            devices::MidiMessage thru = m;
            thru[0] = static_cast<std::uint8_t>(kind | (trackChannel() & 0x0F));
            try {
                audition->send(thru);
            }
            catch (const std::exception&) {
                m_audition.reset(); // the next message acquires a new lease
                m_announced.reset();
            }
        }
    }
    if (!recorder || !player || !note)
        return;
    if (player->isCountingIn() && player->countInRemaining() > beatTicks() / 2)
        return;
    recorder->feed(player->position(), m);
    syncTakeNotes();
    paintPlayhead();
}

void MidiEditorState::syncTakeNotes()
{
    if (!recorder || !clip)
        return;
    const std::vector<formats::ClipNote>& notes = recorder->notes();
    auto byId = clip->byId();
    for (std::size_t k = 0; k < notes.size() && k < m_takeIds.size(); ++k)
        if (const auto found = byId.find(m_takeIds[k]); found != byId.end()) {
            found->second->length = notes[k].length;
            found->second->releaseVelocity = notes[k].releaseVelocity;
        }
}

void MidiEditorState::toggleRecording()
{
    if (!clip || isReadOnly() || m_closed)
        return;
    if (recorder) {
        stop();
        return;
    }
    // A clip of only its set-up bar has no loop to fold the take into.
    if (clip->length < 1) {
        setStatus("Ky clip s'ka gjatësi për regjistrim.");
        changed();
        return;
    }
    connectMidiInput();
    if (!midiInput) {
        setStatus("Lidh një tastierë MIDI dhe zgjidhe te Audio / MIDI.");
        changed();
        return;
    }
    if (hasUnappliedChanges)
        applyToStyle();
    pushUndo();
    selection.clear();
    m_takeIds.clear();
    recorder = std::make_unique<TakeRecorder>(clip->length, autoQuantizeOn() ? gridTicks : 1);
    recorder->onNote = [this](std::size_t index) {
        EditNote added = EditNote::from(recorder->notes()[index]);
        clip->notes.push_back(added);
        selection.insert(added.id);
        m_takeIds.push_back(added.id);
    };
    play();
    if (!player) {
        recorder.reset();
        dropUnchangedSnapshot();
        hasUnappliedChanges = false;
        changed();
        return;
    }
    setStatus("Regjistrim nga {d}: luaj mbi pattern-in që përsëritet. Kliko përsëri për të ndalur.",
              {{"d", midiInputName.value_or("")}});
    changed();
}

void MidiEditorState::finishRecording()
{
    if (!recorder)
        return;
    const std::int64_t grid = recorder->grid();
    const std::vector<formats::ClipNote> notes = recorder->finish(player ? player->position() : 0);
    syncTakeNotes();
    recorder.reset();
    if (notes.empty()) {
        // The take's snapshot goes: the clip is as it was.
        dropUnchangedSnapshot();
        setStatus("Asnjë notë nuk u regjistrua.");
    }
    else {
        selection = std::set<NoteId>(m_takeIds.begin(), m_takeIds.end());
        const shell::TextParams params{{"n", std::to_string(notes.size())}};
        if (grid < 2)
            setStatus("U regjistruan {n} nota (të zgjedhura). Q = quantize. Kliko \"Zbato te stili\" për t'i shkruar.",
                      params);
        else
            setStatus("U regjistruan {n} nota me Auto Quantize. Kliko \"Zbato te stili\" për t'i shkruar.", params);
    }
    m_takeIds.clear();
    changed();
}

bool MidiEditorState::autoQuantizeOn() const
{
    return m_page.context ? m_page.context->autoQuantize : localAutoQuantize;
}

void MidiEditorState::toggleAutoQuantize()
{
    bool& on = m_page.context ? m_page.context->autoQuantize : localAutoQuantize;
    on = !on;
    if (on)
        setStatus("Auto Quantize ON: notat e regjistruara bien te grila {g}.", {{"g", noteLengthLabel(gridTicks)}});
    else
        setStatus("Auto Quantize OFF: notat regjistrohen siç luhen. Pas regjistrimit shtyp Q për quantize.");
    changed();
}

std::string MidiEditorState::autoQuantizeKeyText() const
{
    std::string text;
    for (const shell::ShortcutChord& chord : editorChordsFor(m_services.settings, "autoQuant"))
        text += (text.empty() ? "" : " / ") + chord.keyName();
    return text;
}

void MidiEditorState::holdKey(int key, int durationMs)
{
    heldKeys[key] = durationMs > 0 ? nowMs() + durationMs : kHeldForever;
    if (durationMs <= 0 || !m_services.uiThread)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_services.uiThread->startOneShot(std::chrono::milliseconds(durationMs + 20), [this, alive] {
        const std::shared_ptr<bool> living = alive.lock();
        if (living && *living)
            changed();
    });
}

std::set<int> MidiEditorState::litPitches() const
{
    std::set<int> lit;
    const std::int64_t now = nowMs();
    for (const auto& [key, expiry] : heldKeys)
        if (expiry > now)
            lit.insert(key);
    return lit;
}

} // namespace brovane::midi_editor

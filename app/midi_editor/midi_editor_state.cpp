#include "app/midi_editor/midi_editor_state.h"

#include "app/devices/midi_outputs.h"
#include "app/formats/midi_file.h"
#include "app/midi_editor/take_recorder.h"
#include "app/players/midi_player.h"
#include "app/shell/failure_text.h"
#include "app/shell/interaction.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui_thread.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace brovane::midi_editor {

namespace {

std::optional<int> parseWholeNumber(const std::string& text)
{
    const std::string trimmed = shell::trimmed(text);
    long long value = 0;
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    if (trimmed.empty())
        return std::nullopt;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range && end == last)
        return trimmed.front() == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    if (error != std::errc() || end != last)
        return std::nullopt;
    return static_cast<int>(
        std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

MidiEditorState::MidiEditorState(MidiEditorPage page, MidiEditorServices services)
    : m_page(std::move(page)), m_services(services)
{
    document().startAt(m_page.element, m_page.chordVariation, m_page.track);
    takeFromContext();
    if (MidiEditorContext* context = m_page.context) {
        context->hooksOwner = this;
        context->commitHook = [this] {
            transport().finishRecording();
            if (document().hasUnappliedChanges() && !document().isReadOnly())
                document().applyToStyle();
        };
        context->cursorHook = [this] { return transport().cursorTick(); };
        context->stopHook = [this] { transport().stop(); };
        context->togglePlayHook = [this] { transport().togglePlay(); };
        context->isPlayingHook = [this] { return transport().isPlaying(); };
        context->refreshPlaybackHook = [this] { transport().refreshPlayback(); };
        context->mutePlaybackHook = [this](const std::set<int>& channels) {
            if (transport().player())
                transport().player()->setMutedChannels(channels);
        };
        // The host's mixer is heard at once through the playback's own lease; a failing send changes nothing.
        context->sendHook = [this](const std::vector<std::uint8_t>& message) {
            if (!transport().player() || !transport().playerOutput())
                return;
            try {
                transport().playerOutput()->send(message);
            }
            catch (const std::exception&) {
            }
        };
    }
    document().loadClip();
    // The page before this one of the same host played until it went: this one plays on from there. The host may
    // make this page before the last one has gone, so the look comes after the present work.
    if (m_page.context && m_services.uiThread) {
        std::weak_ptr<bool> alive = m_alive;
        m_services.uiThread->post([this, alive] {
            const std::shared_ptr<bool> living = alive.lock();
            MidiEditorContext* context = m_page.context;
            if (!living || !*living || !context->resumeTick || !context->closedAt)
                return;
            const std::optional<std::int64_t> resume = context->resumeTick;
            const bool recent = std::chrono::steady_clock::now() - *context->closedAt <= std::chrono::seconds(1);
            context->resumeTick.reset();
            if (recent && !transport().player())
                transport().play(resume);
        });
    }
}

MidiEditorState::~MidiEditorState()
{
    close();
}

void MidiEditorState::takeFromContext()
{
    const MidiEditorContext* context = m_page.context;
    if (!context)
        return;
    viewport().setAllDrumKeys(context->allDrumKeys);
    gestures().setTool(document().isDrumTrack() ? context->drumTool : context->melodicTool);
    transport().setCursorTick(context->cursorTick);
    gestures().setDrawForm(context->drawForm);
    viewport().setSnapMode(context->snapMode);
    viewport().setDrawLength(context->drawLength);
    viewport().setToolsPanelShown(context->toolsPanelOpen);
    viewport().setOpenPanel(context->openPanel);
    viewport().setGridTicks(context->gridTicks.value_or(viewport().gridTicks()));
    viewport().setPixelsPerTick(context->pixelsPerTick.value_or(viewport().pixelsPerTick()));
    viewport().setRowHeight(context->rowHeight.value_or(viewport().rowHeight()));
    // A page that cannot take whole-element edits starts without the mode a Pa4X page left on.
    document().setWholeElement(context->wholeElement);
    viewport().setGhostTracks(context->ghostTracks);
}

void MidiEditorState::close()
{
    if (m_closed)
        return;
    const std::optional<std::int64_t> playingAt =
        transport().player() ? std::optional<std::int64_t>(transport().player()->position()) : std::nullopt;
    transport().shutDown();
    m_closed = true;
    *m_alive = false;
    if (MidiEditorContext* context = m_page.context) {
        if (context->hooksOwner == this) {
            context->hooksOwner = nullptr;
            context->commitHook = nullptr;
            context->cursorHook = nullptr;
            context->stopHook = nullptr;
            context->togglePlayHook = nullptr;
            context->isPlayingHook = nullptr;
            context->refreshPlaybackHook = nullptr;
            context->mutePlaybackHook = nullptr;
            context->sendHook = nullptr;
        }
        context->cursorTick = transport().cursorTick();
        context->allDrumKeys = viewport().allDrumKeys();
        context->resumeTick = playingAt;
        context->closedAt = std::chrono::steady_clock::now();
        (document().isDrumTrack() ? context->drumTool : context->melodicTool) = gestures().tool();
        context->drawForm = gestures().drawForm();
        context->snapMode = viewport().snapMode();
        context->drawLength = viewport().drawLength();
        context->toolsPanelOpen = viewport().toolsPanelShown();
        context->openPanel = viewport().openPanel();
        context->gridTicks = viewport().gridTicks();
        context->pixelsPerTick = viewport().pixelsPerTick();
        context->rowHeight = viewport().rowHeight();
        context->wholeElement = document().wholeElement();
        context->ghostTracks = viewport().ghostTracks();
    }
}

void MidiEditorState::setStatus(std::string source, shell::TextParams params)
{
    m_statusText = shell::translateTo("sq", source, params);
    m_statusSource = std::move(source);
    m_statusParams = std::move(params);
}

void MidiEditorState::changed()
{
    if (m_onChange)
        m_onChange();
}

void MidiEditorState::playheadMoved()
{
    if (m_onPlayhead)
        m_onPlayhead();
    else
        changed();
}

bool MidiEditorState::runNoteOperation(const std::string& id)
{
    if (id == "copy")
        copyNotes();
    else if (id == "cut")
        cutNotes();
    else if (id == "paste")
        pasteNotes(false);
    else if (id == "pasteKey")
        pasteNotes(true);
    else if (id == "duplicate")
        duplicateSelection();
    else if (id == "delete")
        deleteSelected();
    else if (id == "all")
        selectAll();
    else if (id == "undo")
        undoCommand();
    else if (id == "redo")
        redoCommand();
    else
        return false;
    return true;
}

void MidiEditorState::setStatusFromError(const std::exception& e)
{
    // An argument error reads as its message; a format error's text form already names its kind; a failure of the
    // system under a file reads in the user's words.
    if (const auto* midi = dynamic_cast<const formats::MidiFormatException*>(&e)) {
        setStatus(midi->source(), shell::TextParams(midi->params().begin(), midi->params().end()));
        return;
    }
    const shell::FailureText failure = shell::describeFailure(e);
    setStatus(failure.source, failure.params);
}

std::vector<const EditNote*> MidiEditorState::eventRows() const
{
    std::vector<const EditNote*> rows;
    if (!document().clip())
        return rows;
    for (const EditNote& note : document().clip()->notes)
        rows.push_back(&note);
    std::stable_sort(rows.begin(), rows.end(), [](const EditNote* a, const EditNote* b) {
        return a->start != b->start ? a->start < b->start : a->pitch < b->pitch;
    });
    return rows;
}

bool MidiEditorState::editEventCell(NoteId id, EventColumn column, const std::string& text)
{
    if (!document().clip() || document().isReadOnly() || !document().clip()->find(id))
        return false;
    const std::optional<int> value = parseWholeNumber(text);
    if (!value)
        return false;
    document().pushUndo();
    const std::int64_t length = std::max<std::int64_t>(1, document().clip()->length);
    document().changeNote(id, [&](EditNote& note) {
        switch (column) {
        case EventColumn::tick:
            note.start = std::clamp<std::int64_t>(*value, 0, length - 1);
            // The note stays inside the clip, as after every other edit.
            note.length = std::clamp<std::int64_t>(note.length, 1, length - note.start);
            break;
        case EventColumn::velocity:
            note.velocity = std::clamp(*value, 1, 127);
            break;
        case EventColumn::length:
            note.length = std::clamp<std::int64_t>(*value, 1, length - note.start);
            break;
        }
    });
    if (document().clip()->sameContent(document().history().lastUndo()))
        document().dropUnchangedSnapshot();
    changed();
    return true;
}

void MidiEditorState::selectOnly(NoteId id)
{
    const EditNote* note = document().clip() ? document().clip()->find(id) : nullptr;
    if (!note)
        return;
    m_selection = {id};
    transport().setCursorTick(note->start);
    changed();
}

std::vector<NoteId> MidiEditorState::targetNotes() const
{
    std::vector<NoteId> notes;
    if (!document().clip())
        return notes;
    if (!m_selection.empty()) {
        for (NoteId id : m_selection)
            if (document().clip()->find(id))
                notes.push_back(id);
        return notes;
    }
    for (const EditNote& n : document().clip()->notes)
        notes.push_back(n.id);
    return notes;
}

void MidiEditorState::editTargetNotes(const std::function<void(EditNote&)>& change)
{
    if (!document().clip() || document().isReadOnly() || document().clip()->notes.empty())
        return;
    const std::vector<NoteId> notes = targetNotes();
    document().pushUndo();
    document().changeNotes(notes, change);
    // A step at its limit (pitch 127, velocity 1) changes nothing and leaves no step.
    if (document().clip()->sameContent(document().history().lastUndo()))
        document().dropUnchangedSnapshot();
    changed();
}

void MidiEditorState::stepVelocity(int delta)
{
    editTargetNotes([delta](EditNote& n) { n.velocity = std::clamp(n.velocity + delta, 1, 127); });
}

void MidiEditorState::stepSemitone(int delta)
{
    editTargetNotes([delta](EditNote& n) { n.pitch = std::clamp(n.pitch + delta, 0, 127); });
}

void MidiEditorState::shiftByGrid(int direction)
{
    if (!document().clip())
        return;
    const std::int64_t step = (viewport().gridTicks() > 1 ? viewport().gridTicks() : 96) * direction;
    const std::int64_t length = document().clip()->length;
    editTargetNotes([step, length](EditNote& n) {
        n.start = std::clamp<std::int64_t>(n.start + step, 0, std::max<std::int64_t>(0, length - 1));
        n.length = std::max<std::int64_t>(1, std::min(n.length, length - n.start));
    });
}

void MidiEditorState::setSelectionVelocity(double value)
{
    if (!document().clip() || document().isReadOnly() || m_selection.empty())
        return;
    const int velocity = std::clamp(static_cast<int>(std::lround(value)), 1, 127);
    if (!m_noteDragRunning && m_velocityGestureStep != document().history().undoCount()) {
        document().pushUndo();
        m_velocityGestureStep = document().history().undoCount();
    }
    document().changeNotesWhere([this](const EditNote& n) { return m_selection.contains(n.id); },
                                [velocity](EditNote& n) { n.velocity = velocity; });
    changed();
}

int MidiEditorState::velocityDialogStart() const
{
    const std::vector<NoteId> notes = targetNotes();
    if (notes.empty())
        return 100;
    return document().clip()->find(notes.front())->velocity;
}

bool MidiEditorState::applyVelocityText(const std::string& text)
{
    if (!document().clip() || document().isReadOnly())
        return false;
    const std::string trimmedText = shell::trimmed(text);
    long long value = 0;
    const char* first = trimmedText.data();
    const char* last = first + trimmedText.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (trimmedText.empty() || error != std::errc{} || end != last)
        return false;
    const int velocity = static_cast<int>(std::clamp<long long>(value, 1, 127));
    editTargetNotes([velocity](EditNote& n) { n.velocity = velocity; });
    return true;
}

void MidiEditorState::copyNotes()
{
    const std::vector<NoteId> notes = targetNotes();
    if (notes.empty())
        return;
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    for (NoteId id : notes)
        earliest = std::min(earliest, document().clip()->find(id)->start);
    m_clipboard.clear();
    for (NoteId id : notes) {
        formats::ClipNote copy = document().clip()->find(id)->value();
        copy.start -= earliest;
        m_clipboard.push_back(copy);
    }
    setStatus("{n} nota u kopjuan", {{"n", std::to_string(m_clipboard.size())}});
    changed();
}

void MidiEditorState::pasteNotes(bool atKey)
{
    if (!document().clip() || document().isReadOnly() || m_clipboard.empty() || (atKey && !m_pasteKey))
        return;
    std::set<int> pitches;
    int top = 0;
    for (const formats::ClipNote& n : m_clipboard) {
        pitches.insert(n.pitch);
        top = std::max(top, n.pitch);
    }
    document().pushUndo();
    const std::int64_t length = document().clip()->length;
    std::set<NoteId> added;
    for (const formats::ClipNote& n : m_clipboard) {
        formats::ClipNote placed = n;
        placed.start = n.start + m_pastePosition;
        if (placed.start >= length || placed.start < 0)
            continue;
        placed.length = std::max<std::int64_t>(1, std::min(n.length, length - placed.start));
        if (atKey)
            placed.pitch = pitches.size() == 1 ? *m_pasteKey : std::clamp(n.pitch + *m_pasteKey - top, 0, 127);
        EditNote note = EditNote::from(placed);
        added.insert(note.id);
        document().addNote(note);
    }
    if (atKey && viewport().drumRows() && viewport().drumMapView())
        viewport().rememberDrumPitch(*m_pasteKey);
    if (added.empty())
        document().dropUnchangedSnapshot();
    else
        m_selection = added;
    setStatus("{n} nota u ngjitën", {{"n", std::to_string(added.size())}});
    changed();
}

void MidiEditorState::deleteSelected()
{
    if (!document().clip() || document().isReadOnly() || m_selection.empty())
        return;
    document().pushUndo();
    document().removeNotes(m_selection);
    m_selection.clear();
    if (document().clip()->sameContent(document().history().lastUndo()))
        document().dropUnchangedSnapshot();
    changed();
}

void MidiEditorState::deleteNotes()
{
    if (!document().clip() || document().isReadOnly() || document().clip()->notes.empty())
        return;
    if (!m_selection.empty()) {
        deleteSelected();
        return;
    }
    if (!m_services.interaction)
        return;
    shell::Question question;
    question.key = "rollDeleteAll";
    question.kind = shell::MessageKind::warning;
    question.title = "Fshi gjithë faqen?";
    question.text = "S'ka zgjedhje: do të fshihen {n} nota të kësaj faqeje. Mund ta zhbësh me Ctrl+Z.";
    question.params = {{"n", std::to_string(document().clip()->notes.size())}};
    question.choices = {{"rollDeleteCancel", "Anulo"}, {"rollDeleteOk", "Fshi"}};
    question.escapeChoice = "rollDeleteCancel";
    if (!shell::confirm(*m_services.interaction, question, "rollDeleteOk") || !document().clip())
        return;
    document().pushUndo();
    document().clearNotes();
    changed();
}

void MidiEditorState::cutNotes()
{
    copyNotes();
    deleteSelected();
}

void MidiEditorState::duplicateSelection()
{
    if (!document().clip() || document().isReadOnly() || m_selection.empty())
        return;
    std::vector<EditNote> chosen;
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (NoteId id : m_selection)
        if (const EditNote* n = document().clip()->find(id)) {
            chosen.push_back(*n);
            first = std::min(first, n->start);
            last = std::max(last, n->end());
        }
    if (chosen.empty())
        return;
    const std::int64_t span = last - first;
    const std::int64_t offset = viewport().gridTicks() < 2
                                    ? span
                                    : viewport().gridTicks() * ((span + viewport().gridTicks() - 1) /
                                                                viewport().gridTicks()); // whole grids, rounded up
    document().pushUndo();
    std::set<NoteId> added;
    for (const EditNote& n : chosen) {
        formats::ClipNote copy = n.value();
        copy.start += offset;
        if (copy.start >= document().clip()->length)
            continue;
        copy.length = std::max<std::int64_t>(1, std::min(copy.length, document().clip()->length - copy.start));
        EditNote note = EditNote::from(copy);
        added.insert(note.id);
        document().addNote(note);
    }
    if (added.empty())
        document().dropUnchangedSnapshot();
    else
        m_selection = added;
    setStatus("{n} nota u dyfishuan.", {{"n", std::to_string(added.size())}});
    changed();
}

void MidiEditorState::selectAll()
{
    if (!document().clip())
        return;
    for (const EditNote& n : document().clip()->notes)
        m_selection.insert(n.id);
    changed();
}

void MidiEditorState::stepCursor(int direction, bool byBar)
{
    const std::int64_t step = std::max<std::int64_t>(1, byBar                        ? document().barTicks()
                                                        : viewport().gridTicks() > 1 ? viewport().gridTicks()
                                                                                     : document().beatTicks());
    const std::int64_t pos = transport().playheadTick();
    const std::int64_t line = step * static_cast<std::int64_t>(std::floor(static_cast<double>(pos) / step));
    std::int64_t next = direction > 0 ? line + step : (pos == line ? line - step : line);
    next = std::max<std::int64_t>(0, next);
    if (document().clip())
        next = std::min(next, document().clip()->length);
    if (next == transport().cursorTick())
        return;
    transport().setCursorTick(next);
    changed();
    if (transport().player() && !transport().recorder())
        transport().play();
}

void MidiEditorState::setGridByNumber(int number)
{
    static constexpr int grids[] = {384, 192, 96, 48, 1};
    if (number < 1 || number > 5)
        return;
    viewport().setGridTicks(grids[number - 1]);
    changed();
}

void MidiEditorState::undoCommand()
{
    if (!document().history().canUndo() && m_page.context && m_page.context->undoLink) {
        m_page.context->undoLink();
        return;
    }
    if (document().undo())
        changed();
}

void MidiEditorState::redoCommand()
{
    if (!document().history().canRedo() && m_page.context && m_page.context->redoLink) {
        m_page.context->redoLink();
        return;
    }
    if (document().redo())
        changed();
}

} // namespace brovane::midi_editor

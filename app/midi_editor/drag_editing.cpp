// What a press and a drag on the note grid do to the notes: selecting, moving, resizing from either edge, copying,
// the Alt velocity drag, and the tools' own presses and drags (pencil, paint, eraser, scissors, glue).
#include "app/devices/midi_outputs.h"
#include "app/midi_editor/midi_editor_state.h"
#include "app/shell/ui_thread.h"
#include "app/style_ops/quantize.h"

#include <algorithm>
#include <cmath>

namespace brovane::midi_editor {

namespace {

std::int64_t floorTick(double x, double pixelsPerTick)
{
    return static_cast<std::int64_t>(std::floor(x / pixelsPerTick));
}

} // namespace

std::int64_t MidiEditorState::defaultNoteLength() const
{
    if (drawLength >= 1)
        return drawLength;
    return gridTicks > 1 ? gridTicks : 96;
}

void MidiEditorState::pressNoteGrid(RollPoint at, HeldKeys keys)
{
    if (!clip)
        return;
    const EditNote* note = noteAt(at.x, at.y);
    const bool additive = keys.shift || keys.ctrl;
    pressPoint = at;
    dragPoint = at;
    pastePosition = std::clamp<std::int64_t>(snapTick(floorTick(at.x, pixelsPerTick), keys.alt), 0, clip->length);
    pasteKey = pitchAt(at.y);
    if (!isReadOnly() && toolPress(at, note, keys))
        return;
    if (!note) {
        if (!additive)
            selection.clear();
        dragPhase = DragPhase::band;
        changed();
        return;
    }
    if (!selection.contains(note->id)) {
        if (!additive)
            selection.clear();
        selection.insert(note->id);
    }
    else if (additive) {
        selection.erase(note->id);
        dragPhase = DragPhase::none;
        changed();
        return;
    }
    if (isReadOnly()) {
        dragPhase = DragPhase::none;
        changed();
        return;
    }
    const NoteEdge edge = edgeAt(*note, at);
    dragPhase = edge == NoteEdge::right  ? DragPhase::resize
                : edge == NoteEdge::left ? DragPhase::resizeLeft
                                         : DragPhase::move;
    dragStarted = false;
    noteDragRunning = true;
    anchorNote = note->id;
    lastAuditionedKey = -1;
    dragOriginals.clear();
    for (const EditNote& n : clip->notes)
        if (selection.contains(n.id))
            dragOriginals[n.id] = {n.start, n.pitch, n.length};
    const int pitch = note->pitch;
    const int velocity = note->velocity;
    pushUndo();
    copyDrag = keys.ctrl && dragPhase == DragPhase::move;
    auditionKey(pitch, velocity);
    changed();
}

bool MidiEditorState::toolPress(RollPoint at, const EditNote* note, HeldKeys keys)
{
    if (!clip)
        return false;
    const std::int64_t length = clip->length;
    switch (tool) {
    case RollTool::select:
        return false;
    case RollTool::draw: {
        if (note)
            return false;
        if (drawForm != DrawForm::normal && drawForm != DrawForm::paint) {
            dragPhase = DragPhase::shape; // written at release
            changed();
            return true;
        }
        const std::int64_t tick = std::clamp<std::int64_t>(snapTick(floorTick(at.x, pixelsPerTick), keys.alt), 0,
                                                           std::max<std::int64_t>(0, length - 1));
        pushUndo();
        const EditNote drawn = EditNote::from(
            {tick, std::max<std::int64_t>(1, std::min(defaultNoteLength(), length - tick)), pitchAt(at.y), 100, 64});
        clip->notes.push_back(drawn);
        selection = {drawn.id};
        drawnNote = drawn.id;
        drawPressY = at.y;
        lastPaintedTick = tick;
        dragPhase = drawForm == DrawForm::normal ? DragPhase::draw : DragPhase::paint;
        lastAuditionedKey = -1;
        auditionKey(drawn.pitch, drawn.velocity);
        changed();
        return true;
    }
    case RollTool::erase:
        eraseUndoPushed = false;
        dragPhase = DragPhase::erase;
        eraseAt(at);
        changed();
        return true;
    case RollTool::split: {
        dragPhase = DragPhase::none;
        if (!note)
            return true;
        const std::int64_t cut = snapTick(style_ops::roundTicks(at.x / pixelsPerTick), keys.alt);
        std::vector<NoteId> cutting;
        if (selection.contains(note->id))
            cutting.assign(selection.begin(), selection.end());
        else
            cutting.push_back(note->id);
        pushUndo();
        int cuts = 0;
        for (NoteId id : cutting)
            if (clip->splitAt(id, cut))
                ++cuts;
        if (cuts > 0)
            setStatus("{n} nota u prenë.", {{"n", std::to_string(cuts)}});
        else {
            dropUnchangedSnapshot();
            setStatus("Prerja bie në skaj të notës. Zgjidh një grilë më të imët.");
        }
        changed();
        return true;
    }
    case RollTool::glue: {
        dragPhase = DragPhase::none;
        if (!note)
            return true;
        const NoteId id = note->id;
        pushUndo();
        if (const std::optional<EditNote> partner = clip->glueNext(id)) {
            selection.erase(partner->id);
            setStatus("Notat u ngjitën.");
        }
        else {
            dropUnchangedSnapshot();
            setStatus("S'ka notë tjetër në këtë tast për ta ngjitur.");
        }
        changed();
        return true;
    }
    }
    return false;
}

void MidiEditorState::dragUpdate(RollPoint at, HeldKeys keys)
{
    if (!clip || !pressPoint || pinching)
        return;
    dragPoint = at;
    toolDragUpdate(at, keys);
    const std::int64_t length = clip->length;
    if (dragPhase == DragPhase::velocity) {
        const auto a = static_cast<int>(style_ops::roundTicks((pressPoint->y - at.y) / 1.5));
        for (const auto& [id, original] : velocityOriginals)
            if (EditNote* n = clip->find(id))
                n->velocity = std::clamp(original + a, 1, 127);
        if (const EditNote* anchor = anchorNote ? clip->find(*anchorNote) : nullptr)
            setStatus("Velocity {v}", {{"v", std::to_string(anchor->velocity)}});
        hasUnappliedChanges = true;
    }
    else if (dragPhase == DragPhase::move || dragPhase == DragPhase::resize || dragPhase == DragPhase::resizeLeft) {
        const double dx = at.x - pressPoint->x;
        const double dy = at.y - pressPoint->y;
        if (!dragStarted) {
            if (std::hypot(dx, dy) < 4)
                return;
            if (dragPhase == DragPhase::move && keys.alt && std::abs(dy) > std::abs(dx)) {
                dragPhase = DragPhase::velocity;
                velocityOriginals.clear();
                for (const EditNote& n : clip->notes)
                    if (selection.contains(n.id))
                        velocityOriginals[n.id] = n.velocity;
                return;
            }
        }
        dragStarted = true;
        if (copyDrag) {
            copyDrag = false;
            std::vector<EditNote> copies;
            for (const EditNote& n : clip->notes)
                if (selection.contains(n.id))
                    copies.push_back(EditNote::from(n.value()));
            clip->notes.insert(clip->notes.end(), copies.begin(), copies.end());
        }
        const bool horizontal = !keys.shift || std::abs(dx) >= std::abs(dy);
        const bool vertical = !keys.shift || std::abs(dx) < std::abs(dy);
        const std::int64_t m = horizontal ? style_ops::roundTicks(dx / pixelsPerTick) : 0;
        const int rows = vertical ? -static_cast<int>(style_ops::roundTicks(dy / laneRowHeight())) : 0;
        const auto anchorAt = anchorNote ? dragOriginals.find(*anchorNote) : dragOriginals.end();
        if (anchorAt == dragOriginals.end()) {
            changed();
            return;
        }
        const auto [anchorStart, anchorPitch, anchorLength] = anchorAt->second;
        const auto byId = clip->byId();
        if (dragPhase == DragPhase::resize) {
            const std::int64_t end = anchorStart + anchorLength;
            const std::int64_t d = snapTick(end + m, keys.alt) - end;
            for (const auto& [id, original] : dragOriginals)
                if (const auto found = byId.find(id); found != byId.end()) {
                    const auto [start, pitch, noteLength] = original;
                    found->second->length =
                        std::clamp<std::int64_t>(noteLength + d, 1, std::max<std::int64_t>(1, length - start));
                }
        }
        else if (dragPhase == DragPhase::resizeLeft) {
            const std::int64_t d = snapTick(anchorStart + m, keys.alt) - anchorStart;
            for (const auto& [id, original] : dragOriginals)
                if (const auto found = byId.find(id); found != byId.end()) {
                    const auto [start, pitch, noteLength] = original;
                    const std::int64_t end = start + noteLength;
                    const std::int64_t newStart = std::clamp<std::int64_t>(start + d, 0, end - 1);
                    found->second->start = newStart;
                    found->second->length = end - newStart;
                }
        }
        else {
            // Relative snapping keeps each note's distance from the grid.
            std::int64_t t = snapMode == SnapMode::relative && gridTicks >= 2 && !keys.alt
                                 ? gridTicks * style_ops::roundTicks(static_cast<double>(m) / gridTicks)
                                 : snapTick(anchorStart + m, keys.alt) - anchorStart;
            int p = rows;
            const std::int64_t last = std::max<std::int64_t>(length - 1, 0);
            for (const auto& [id, original] : dragOriginals) {
                const auto [start, pitch, noteLength] = original;
                t = std::clamp<std::int64_t>(t, -start, last - start);
                p = std::clamp(p, -pitch, 127 - pitch);
            }
            for (const auto& [id, original] : dragOriginals)
                if (const auto found = byId.find(id); found != byId.end()) {
                    const auto [start, pitch, noteLength] = original;
                    EditNote& n = *found->second;
                    n.start = start + t;
                    if (drumRows && !drumRows->empty()) {
                        const auto row = drumRowOf.find(pitch);
                        const int from = row == drumRowOf.end() ? 0 : row->second;
                        n.pitch = (*drumRows)[static_cast<std::size_t>(
                            std::clamp(from - rows, 0, static_cast<int>(drumRows->size()) - 1))];
                    }
                    else
                        n.pitch = pitch + p;
                    n.length = std::max<std::int64_t>(1, std::min(noteLength, length - n.start));
                }
            if (const auto found = byId.find(*anchorNote); found != byId.end())
                auditionKey(found->second->pitch, found->second->velocity);
        }
    }
    changed();
}

void MidiEditorState::toolDragUpdate(RollPoint at, HeldKeys keys)
{
    if (!clip)
        return;
    const std::int64_t length = clip->length;
    if (dragPhase == DragPhase::paint) {
        const std::int64_t step = gridTicks > 1 ? gridTicks : 96;
        const std::int64_t cell =
            step * static_cast<std::int64_t>(std::floor(at.x / pixelsPerTick / static_cast<double>(step)));
        if (cell != lastPaintedTick && cell >= 0 && cell < length) {
            lastPaintedTick = cell;
            const EditNote painted =
                EditNote::from({cell, std::min(defaultNoteLength(), length - cell), pitchAt(at.y), 100, 64});
            clip->notes.push_back(painted);
            selection.insert(painted.id);
        }
    }
    else if (dragPhase == DragPhase::draw && drawnNote) {
        EditNote* n = clip->find(*drawnNote);
        if (!n)
            return;
        const std::int64_t end = snapTick(style_ops::roundTicks(at.x / pixelsPerTick), keys.alt);
        const std::int64_t wanted = end > n->start ? end - n->start : defaultNoteLength();
        n->length = std::clamp<std::int64_t>(wanted, 1, std::max<std::int64_t>(1, length - n->start));
        const double d = drawPressY - at.y;
        if (std::abs(d) > 6) {
            const double sign = d > 0 ? 1 : -1;
            n->velocity = std::clamp(static_cast<int>(style_ops::roundTicks((d - 6 * sign) / 1.5 + 100)), 1, 127);
            setStatus("Velocity {v}", {{"v", std::to_string(n->velocity)}});
        }
    }
    else if (dragPhase == DragPhase::erase)
        eraseAt(at);
}

void MidiEditorState::eraseAt(RollPoint at)
{
    if (!clip || isReadOnly())
        return;
    const EditNote* note = noteAt(at.x, at.y);
    if (!note)
        return;
    const NoteId id = note->id;
    if (!eraseUndoPushed) {
        pushUndo();
        eraseUndoPushed = true;
    }
    selection.erase(id);
    std::erase_if(clip->notes, [id](const EditNote& n) { return n.id == id; });
    changed();
}

void MidiEditorState::auditionKey(int pitch, int velocity)
{
    // A running playback has the output; a note under the pointer would sound over it.
    if (player || pitch == lastAuditionedKey || pitch < 0 || pitch > 127)
        return;
    lastAuditionedKey = pitch;
    if (!m_services.uiThread)
        return; // without a timer for its note-off a key would hang
    devices::SharedMidiOutput* output = auditionOutput();
    if (!output)
        return;
    const auto ch = static_cast<std::uint8_t>(trackChannel() & 0x0F);
    const auto key = static_cast<std::uint8_t>(pitch);
    holdKey(pitch, 220); // lit while it sounds
    try {
        output->send(
            {static_cast<std::uint8_t>(0x90 | ch), key, static_cast<std::uint8_t>(std::clamp(velocity, 1, 127))});
    }
    catch (const std::exception&) {
        m_audition.reset(); // the next audition acquires a new lease
        m_announced.reset();
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_services.uiThread->startOneShot(std::chrono::milliseconds(220), [this, alive, ch, key] {
        const std::shared_ptr<bool> living = alive.lock();
        if (!living || !*living || !m_audition || m_audition->released())
            return;
        try {
            m_audition->send({static_cast<std::uint8_t>(0x80 | ch), key, 64});
        }
        catch (const std::exception&) {
            m_audition.reset();
            m_announced.reset();
        }
    });
}

bool MidiEditorState::acceptsImmediateDrag(PointerKind kind, RollPoint at)
{
    if (kind == PointerKind::mouse)
        return false;
    touchInput = true;
    if (pinching || touchPointers.size() >= 2)
        return false;
    return !(tool == RollTool::select && !noteAt(at.x, at.y));
}

void MidiEditorState::tapKeyColumn(double y, HeldKeys keys)
{
    const int pitch = pitchAt(y);
    lastAuditionedKey = -1;
    if (!isDrumTrack()) {
        auditionKey(pitch, 100);
        changed();
        return;
    }
    auditionKey(pitch, 110);
    if (!clip)
        return;
    if (!keys.shift && !keys.ctrl)
        selection.clear();
    for (const EditNote& n : clip->notes)
        if (n.pitch == pitch)
            selection.insert(n.id);
    changed();
}

} // namespace brovane::midi_editor

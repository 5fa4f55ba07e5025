// What a press and a drag on the note grid do to the notes: selecting, moving, resizing from either edge, copying,
// the Alt velocity drag, and the tools' own presses and drags (pencil, paint, eraser, scissors, glue).
#include "app/devices/midi_outputs.h"
#include "app/midi_editor/clip_document.h"
#include "app/midi_editor/editor_transport.h"
#include "app/midi_editor/roll_gestures.h"
#include "app/midi_editor/roll_viewport.h"
#include "app/shell/ui_thread.h"
#include "app/style_ops/quantize.h"

#include <algorithm>
#include <cmath>

namespace brovane::midi_editor {

namespace {

// Rounds down, so x maps to the tick whose span holds it, also left of zero: x = -1 at 0.5 pixels
// per tick gives -2, where a plain cast would give the same as rounding toward zero on fractions.
std::int64_t floorTick(double x, double pixelsPerTick)
{
    return static_cast<std::int64_t>(std::floor(x / pixelsPerTick));
}

} // namespace

std::int64_t RollGestures::defaultNoteLength() const
{
    if (m_viewport.drawLength() >= 1)
        return m_viewport.drawLength();
    return m_viewport.gridTicks() > 1 ? m_viewport.gridTicks() : 96;
}

void RollGestures::pressNoteGrid(RollPoint at, HeldKeys keys)
{
    if (!m_document.clip())
        return;
    const EditNote* note = m_viewport.noteAt(at.x, at.y);
    const bool additive = keys.shift || keys.ctrl;
    m_pressPoint = at;
    m_dragPoint = at;
    m_host.setPastePlace(
        std::clamp<std::int64_t>(m_viewport.snapTick(floorTick(at.x, m_viewport.pixelsPerTick()), keys.alt), 0,
                                 m_document.clip()->length),
        m_viewport.pitchAt(at.y));
    if (!m_document.isReadOnly() && toolPress(at, note, keys))
        return;
    if (!note) {
        if (!additive)
            m_host.selectedNotes().clear();
        m_dragPhase = DragPhase::band;
        m_host.changed();
        return;
    }
    if (!m_host.selectedNotes().contains(note->id)) {
        if (!additive)
            m_host.selectedNotes().clear();
        m_host.selectedNotes().insert(note->id);
    }
    else if (additive) {
        m_host.selectedNotes().erase(note->id);
        m_dragPhase = DragPhase::none;
        m_host.changed();
        return;
    }
    if (m_document.isReadOnly()) {
        m_dragPhase = DragPhase::none;
        m_host.changed();
        return;
    }
    const NoteEdge edge = edgeAt(*note, at);
    m_dragPhase = edge == NoteEdge::right  ? DragPhase::resize
                  : edge == NoteEdge::left ? DragPhase::resizeLeft
                                           : DragPhase::move;
    m_dragStarted = false;
    m_host.setNoteDragRunning(true);
    anchorNote = note->id;
    m_transport.forgetAuditionedKey();
    dragOriginals.clear();
    for (const EditNote& n : m_document.clip()->notes)
        if (m_host.selectedNotes().contains(n.id))
            dragOriginals[n.id] = {n.start, n.pitch, n.length};
    const int pitch = note->pitch;
    const int velocity = note->velocity;
    m_document.pushUndo();
    copyDrag = keys.ctrl && m_dragPhase == DragPhase::move;
    m_transport.auditionKey(pitch, velocity);
    m_host.changed();
}

bool RollGestures::toolPress(RollPoint at, const EditNote* note, HeldKeys keys)
{
    if (!m_document.clip())
        return false;
    const std::int64_t length = m_document.clip()->length;
    switch (m_tool) {
    case RollTool::select:
        return false;
    case RollTool::draw: {
        if (note)
            return false;
        if (m_drawForm != DrawForm::normal && m_drawForm != DrawForm::paint) {
            m_dragPhase = DragPhase::shape; // written at release
            m_host.changed();
            return true;
        }
        const std::int64_t tick =
            std::clamp<std::int64_t>(m_viewport.snapTick(floorTick(at.x, m_viewport.pixelsPerTick()), keys.alt), 0,
                                     std::max<std::int64_t>(0, length - 1));
        m_document.pushUndo();
        const EditNote drawn =
            EditNote::from({tick, std::max<std::int64_t>(1, std::min(defaultNoteLength(), length - tick)),
                            m_viewport.pitchAt(at.y), 100, 64});
        m_document.addNote(drawn);
        m_host.selectedNotes() = {drawn.id};
        drawnNote = drawn.id;
        drawPressY = at.y;
        lastPaintedTick = tick;
        m_dragPhase = m_drawForm == DrawForm::normal ? DragPhase::draw : DragPhase::paint;
        m_transport.forgetAuditionedKey();
        m_transport.auditionKey(drawn.pitch, drawn.velocity);
        m_host.changed();
        return true;
    }
    case RollTool::erase:
        eraseUndoPushed = false;
        m_dragPhase = DragPhase::erase;
        eraseAt(at);
        m_host.changed();
        return true;
    case RollTool::split: {
        m_dragPhase = DragPhase::none;
        if (!note)
            return true;
        const std::int64_t cut =
            m_viewport.snapTick(style_ops::roundTicks(at.x / m_viewport.pixelsPerTick()), keys.alt);
        std::vector<NoteId> cutting;
        if (m_host.selectedNotes().contains(note->id))
            cutting.assign(m_host.selectedNotes().begin(), m_host.selectedNotes().end());
        else
            cutting.push_back(note->id);
        m_document.pushUndo();
        int cuts = 0;
        for (NoteId id : cutting)
            if (m_document.splitNote(id, cut))
                ++cuts;
        if (cuts > 0)
            m_host.setStatus("{n} nota u prenë.", {{"n", std::to_string(cuts)}});
        else {
            m_document.dropUnchangedSnapshot();
            m_host.setStatus("Prerja bie në skaj të notës. Zgjidh një grilë më të imët.");
        }
        m_host.changed();
        return true;
    }
    case RollTool::glue: {
        m_dragPhase = DragPhase::none;
        if (!note)
            return true;
        const NoteId id = note->id;
        m_document.pushUndo();
        if (const std::optional<EditNote> partner = m_document.glueNextNote(id)) {
            m_host.selectedNotes().erase(partner->id);
            m_host.setStatus("Notat u ngjitën.");
        }
        else {
            m_document.dropUnchangedSnapshot();
            m_host.setStatus("S'ka notë tjetër në këtë tast për ta ngjitur.");
        }
        m_host.changed();
        return true;
    }
    }
    return false;
}

void RollGestures::dragUpdate(RollPoint at, HeldKeys keys)
{
    if (!m_document.clip() || !m_pressPoint || m_pinching)
        return;
    m_dragPoint = at;
    toolDragUpdate(at, keys);
    const std::int64_t length = m_document.clip()->length;
    if (m_dragPhase == DragPhase::velocity) {
        const auto a = static_cast<int>(style_ops::roundTicks((m_pressPoint->y - at.y) / 1.5));
        std::vector<NoteId> ids;
        for (const auto& [id, original] : velocityOriginals)
            ids.push_back(id);
        m_document.changeNotes(ids,
                               [&](EditNote& n) { n.velocity = std::clamp(velocityOriginals.at(n.id) + a, 1, 127); });
        if (const EditNote* anchor = anchorNote ? m_document.clip()->find(*anchorNote) : nullptr)
            m_host.setStatus("Velocity {v}", {{"v", std::to_string(anchor->velocity)}});
        m_document.setHasUnappliedChanges(true);
    }
    else if (m_dragPhase == DragPhase::move || m_dragPhase == DragPhase::resize ||
             m_dragPhase == DragPhase::resizeLeft) {
        const double dx = at.x - m_pressPoint->x;
        const double dy = at.y - m_pressPoint->y;
        if (!m_dragStarted) {
            if (std::hypot(dx, dy) < 4)
                return;
            if (m_dragPhase == DragPhase::move && keys.alt && std::abs(dy) > std::abs(dx)) {
                m_dragPhase = DragPhase::velocity;
                velocityOriginals.clear();
                for (const EditNote& n : m_document.clip()->notes)
                    if (m_host.selectedNotes().contains(n.id))
                        velocityOriginals[n.id] = n.velocity;
                return;
            }
        }
        m_dragStarted = true;
        if (copyDrag) {
            copyDrag = false;
            std::vector<EditNote> copies;
            for (const EditNote& n : m_document.clip()->notes)
                if (m_host.selectedNotes().contains(n.id))
                    copies.push_back(EditNote::from(n.value()));
            m_document.addNotes(copies);
        }
        const bool horizontal = !keys.shift || std::abs(dx) >= std::abs(dy);
        const bool vertical = !keys.shift || std::abs(dx) < std::abs(dy);
        const std::int64_t m = horizontal ? style_ops::roundTicks(dx / m_viewport.pixelsPerTick()) : 0;
        const int rows = vertical ? -static_cast<int>(style_ops::roundTicks(dy / m_viewport.laneRowHeight())) : 0;
        const auto anchorAt = anchorNote ? dragOriginals.find(*anchorNote) : dragOriginals.end();
        if (anchorAt == dragOriginals.end()) {
            m_host.changed();
            return;
        }
        const auto [anchorStart, anchorPitch, anchorLength] = anchorAt->second;
        std::vector<NoteId> dragged;
        for (const auto& [id, original] : dragOriginals)
            dragged.push_back(id);
        if (m_dragPhase == DragPhase::resize) {
            const std::int64_t end = anchorStart + anchorLength;
            const std::int64_t d = m_viewport.snapTick(end + m, keys.alt) - end;
            m_document.changeNotes(dragged, [&](EditNote& n) {
                const auto [start, pitch, noteLength] = dragOriginals.at(n.id);
                n.length = std::clamp<std::int64_t>(noteLength + d, 1, std::max<std::int64_t>(1, length - start));
            });
        }
        else if (m_dragPhase == DragPhase::resizeLeft) {
            const std::int64_t d = m_viewport.snapTick(anchorStart + m, keys.alt) - anchorStart;
            m_document.changeNotes(dragged, [&](EditNote& n) {
                const auto [start, pitch, noteLength] = dragOriginals.at(n.id);
                const std::int64_t end = start + noteLength;
                const std::int64_t newStart = std::clamp<std::int64_t>(start + d, 0, end - 1);
                n.start = newStart;
                n.length = end - newStart;
            });
        }
        else {
            // Relative snapping keeps each note's distance from the grid.
            std::int64_t t =
                m_viewport.snapMode() == SnapMode::relative && m_viewport.gridTicks() >= 2 && !keys.alt
                    ? m_viewport.gridTicks() * style_ops::roundTicks(static_cast<double>(m) / m_viewport.gridTicks())
                    : m_viewport.snapTick(anchorStart + m, keys.alt) - anchorStart;
            int p = rows;
            const std::int64_t last = std::max<std::int64_t>(length - 1, 0);
            for (const auto& [id, original] : dragOriginals) {
                const auto [start, pitch, noteLength] = original;
                t = std::clamp<std::int64_t>(t, -start, last - start);
                p = std::clamp(p, -pitch, 127 - pitch);
            }
            m_document.changeNotes(dragged, [&](EditNote& n) {
                const auto [start, pitch, noteLength] = dragOriginals.at(n.id);
                n.start = start + t;
                if (m_viewport.drumRows() && !m_viewport.drumRows()->empty()) {
                    const auto row = m_viewport.drumRowOf().find(pitch);
                    const int from = row == m_viewport.drumRowOf().end() ? 0 : row->second;
                    n.pitch = (*m_viewport.drumRows())[static_cast<std::size_t>(
                        std::clamp(from - rows, 0, static_cast<int>(m_viewport.drumRows()->size()) - 1))];
                }
                else
                    n.pitch = pitch + p;
                n.length = std::max<std::int64_t>(1, std::min(noteLength, length - n.start));
            });
            if (const EditNote* anchor = m_document.clip()->find(*anchorNote))
                m_transport.auditionKey(anchor->pitch, anchor->velocity);
        }
    }
    m_host.changed();
}

void RollGestures::toolDragUpdate(RollPoint at, HeldKeys keys)
{
    if (!m_document.clip())
        return;
    const std::int64_t length = m_document.clip()->length;
    if (m_dragPhase == DragPhase::paint) {
        const std::int64_t step = m_viewport.gridTicks() > 1 ? m_viewport.gridTicks() : 96;
        const std::int64_t cell =
            step * static_cast<std::int64_t>(std::floor(at.x / m_viewport.pixelsPerTick() / static_cast<double>(step)));
        if (cell != lastPaintedTick && cell >= 0 && cell < length) {
            lastPaintedTick = cell;
            const EditNote painted =
                EditNote::from({cell, std::min(defaultNoteLength(), length - cell), m_viewport.pitchAt(at.y), 100, 64});
            m_document.addNote(painted);
            m_host.selectedNotes().insert(painted.id);
        }
    }
    else if (m_dragPhase == DragPhase::draw && drawnNote) {
        const std::int64_t end =
            m_viewport.snapTick(style_ops::roundTicks(at.x / m_viewport.pixelsPerTick()), keys.alt);
        const double d = drawPressY - at.y;
        std::optional<int> shownVelocity;
        m_document.changeNote(*drawnNote, [&](EditNote& n) {
            const std::int64_t wanted = end > n.start ? end - n.start : defaultNoteLength();
            n.length = std::clamp<std::int64_t>(wanted, 1, std::max<std::int64_t>(1, length - n.start));
            if (std::abs(d) > 6) {
                const double sign = d > 0 ? 1 : -1;
                n.velocity = std::clamp(static_cast<int>(style_ops::roundTicks((d - 6 * sign) / 1.5 + 100)), 1, 127);
                shownVelocity = n.velocity;
            }
        });
        if (shownVelocity)
            m_host.setStatus("Velocity {v}", {{"v", std::to_string(*shownVelocity)}});
    }
    else if (m_dragPhase == DragPhase::erase)
        eraseAt(at);
}

void RollGestures::eraseAt(RollPoint at)
{
    if (!m_document.clip() || m_document.isReadOnly())
        return;
    const EditNote* note = m_viewport.noteAt(at.x, at.y);
    if (!note)
        return;
    const NoteId id = note->id;
    if (!eraseUndoPushed) {
        m_document.pushUndo();
        eraseUndoPushed = true;
    }
    m_host.selectedNotes().erase(id);
    m_document.removeNotes({id});
    m_host.changed();
}

void EditorTransport::auditionKey(int pitch, int velocity)
{
    // A running playback has the output; a note under the pointer would sound over it.
    if (m_player || pitch == m_lastAuditionedKey || pitch < 0 || pitch > 127)
        return;
    m_lastAuditionedKey = pitch;
    if (!m_host.hostServices().uiThread)
        return; // without a timer for its note-off a key would hang
    devices::SharedMidiOutput* output = auditionOutput();
    if (!output)
        return;
    const auto ch = static_cast<std::uint8_t>(m_document.trackChannel() & 0x0F);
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
    std::weak_ptr<bool> alive = m_host.aliveToken();
    m_host.hostServices().uiThread->startOneShot(std::chrono::milliseconds(220), [this, alive, ch, key] {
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

bool RollGestures::acceptsImmediateDrag(PointerKind kind, RollPoint at)
{
    if (kind == PointerKind::mouse)
        return false;
    m_touchInput = true;
    if (m_pinching || m_touchPointers.size() >= 2)
        return false;
    return !(m_tool == RollTool::select && !m_viewport.noteAt(at.x, at.y));
}

void RollGestures::tapKeyColumn(double y, HeldKeys keys)
{
    const int pitch = m_viewport.pitchAt(y);
    m_transport.forgetAuditionedKey();
    if (!m_document.isDrumTrack()) {
        m_transport.auditionKey(pitch, 100);
        m_host.changed();
        return;
    }
    m_transport.auditionKey(pitch, 110);
    if (!m_document.clip())
        return;
    if (!keys.shift && !keys.ctrl)
        m_host.selectedNotes().clear();
    for (const EditNote& n : m_document.clip()->notes)
        if (n.pitch == pitch)
            m_host.selectedNotes().insert(n.id);
    m_host.changed();
}

} // namespace brovane::midi_editor

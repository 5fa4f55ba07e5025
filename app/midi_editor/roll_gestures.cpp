// The grid's pointer gestures, the velocity lane, the drum rows' edits and the ruler.
#include "app/midi_editor/roll_gestures.h"
#include "app/midi_editor/clip_document.h"
#include "app/midi_editor/editor_transport.h"
#include "app/midi_editor/roll_viewport.h"
#include "app/midi_editor/take_recorder.h"

#include "app/formats/midi_file.h"
#include "app/shell/failure_text.h"
#include "app/shell/interaction.h"
#include "app/shell/text_helpers.h"
#include "app/shell/ui_thread.h"
#include "app/style_ops/editor_tracks.h"
#include "app/style_ops/note_edits.h"
#include "app/style_ops/pattern_write.h"
#include "app/style_ops/quantize.h"
#include "app/style_ops/track_parameters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brovane::midi_editor {

using style_ops::roundTicks;

std::set<NoteId> RollGestures::notesUnderDrag() const
{
    // The edges of a note that moves with the pointer would catch it at every step.
    std::set<NoteId> out;
    if (m_dragPhase == DragPhase::move || m_dragPhase == DragPhase::resize || m_dragPhase == DragPhase::resizeLeft) {
        for (const auto& entry : dragOriginals)
            out.insert(entry.first);
        // The anchor is added on its own in case it is not among the originals; the set keeps it
        // once if it is.
        if (anchorNote)
            out.insert(*anchorNote);
    }
    else if (m_dragPhase == DragPhase::draw && drawnNote)
        out.insert(*drawnNote);
    return out;
}

// Every pointer updates the hover position, but only touches are tracked for the pinch. A pen
// counts as touch input for the width of the note edges, though not as a finger.
void RollGestures::gridPointerDown(int pointer, PointerKind kind, RollPoint at)
{
    m_hoverPosition = at;
    m_touchInput = kind != PointerKind::mouse;
    if (kind != PointerKind::touch)
        return;
    m_touchPointers[pointer] = at;
    if (m_touchPointers.size() == 2) {
        // A second finger ends the drag of the first one, keeping what it did, so a pinch never
        // moves notes as well.
        finishDrag();
        // Only the horizontal distance counts, because the pinch zooms along time.
        m_pinchDistance = std::abs(m_touchPointers.begin()->second.x - std::next(m_touchPointers.begin())->second.x);
        m_pinching = true;
    }
}

void RollGestures::gridPointerMove(int pointer, RollPoint at)
{
    m_hoverPosition = at;
    const auto found = m_touchPointers.find(pointer);
    if (found == m_touchPointers.end())
        return;
    found->second = at;
    // With a third finger down the pinch pauses, as it is defined for exactly two points.
    if (m_touchPointers.size() == 2 && m_pinchDistance)
        pinchStep();
}

void RollGestures::gridPointerUp(int pointer, PointerKind kind)
{
    // A lifted finger or pen no longer points anywhere, while a mouse keeps hovering.
    if (kind != PointerKind::mouse)
        m_hoverPosition.reset();
    if (m_touchPointers.erase(pointer) > 0 && m_touchPointers.size() < 2 && m_pinching) {
        m_pinchDistance.reset();
        m_pinching = false;
    }
}

void RollGestures::pinchStep()
{
    RollPoint& first = m_touchPointers.begin()->second;
    RollPoint& second = std::next(m_touchPointers.begin())->second;
    double distance = std::abs(first.x - second.x);
    // Fingers less than 24 pixels apart would turn tiny movements into large factors, so the zoom
    // waits and only the distance is followed.
    if (distance >= 24 && *m_pinchDistance >= 24) {
        // One step changes the zoom by at most a quarter up or a fifth down, which tames a jump
        // between two events.
        const double factor = std::clamp(distance / *m_pinchDistance, 0.8, 1.25);
        // Small movements add up until they pass 2 %.
        if (std::abs(factor - 1) < 0.02)
            return;
        const double before = m_viewport.pixelsPerTick();
        m_viewport.zoomTo((first.x + second.x) / 2, factor);
        // The scale is measured rather than taken from the factor, since the viewport may not have
        // zoomed by exactly that much.
        const double scale = m_viewport.pixelsPerTick() / before;
        // The points lie in grid coordinates, which stretch with the zoom. Scaling them and the
        // distance keeps the next step from seeing the zoom as finger movement: from 100 to 110
        // pixels the scale is 1.1, the stored distance becomes 121, and resting fingers then give
        // a factor of 1.
        first.x *= scale;
        second.x *= scale;
        distance *= scale;
    }
    m_pinchDistance = distance;
}

// Completes whatever gesture is running and clears its state. The band and the shape need the
// press and drag points, and the checks for an unchanged clip need the originals, so all of these
// are reset only at the end.
void RollGestures::finishDrag()
{
    // Nothing under way (a second finger with no drag): nothing to show again.
    if (m_dragPhase == DragPhase::none && !m_pressPoint && dragOriginals.empty() && velocityOriginals.empty())
        return;
    if (m_dragPhase == DragPhase::band && m_pressPoint && m_dragPoint && m_document.clip()) {
        const double left = std::min(m_pressPoint->x, m_dragPoint->x);
        const double right = std::max(m_pressPoint->x, m_dragPoint->x);
        const double top = std::min(m_pressPoint->y, m_dragPoint->y);
        const double bottom = std::max(m_pressPoint->y, m_dragPoint->y);
        // A band must pass 3 pixels in one direction; less is taken as a click and selects
        // nothing.
        if (right - left > 3 || bottom - top > 3)
            for (const EditNote& n : m_document.clip()->notes) {
                const auto [l, t, r, b] = m_viewport.noteRect(n);
                // A partly covered note is enough, but one that merely touches the border of the
                // band is not. The notes are added to what is already selected.
                if (right > l && left < r && bottom > t && top < b)
                    m_host.selectedNotes().insert(n.id);
            }
    }
    if (m_dragPhase == DragPhase::shape)
        writeShapeNotes();
    if (m_dragPhase == DragPhase::velocity && m_document.clip() && !velocityOriginals.empty()) {
        // A drag that ends on the velocities it began with gives its undo step back. A note no
        // longer in the clip does not count as a change.
        const bool unchanged = std::ranges::all_of(velocityOriginals, [&](const auto& entry) {
            const EditNote* n = m_document.clip()->find(entry.first);
            return !n || n->velocity == entry.second;
        });
        if (unchanged)
            m_document.dropUnchangedSnapshot();
    }
    velocityOriginals.clear();
    // The note counts are compared first: a drag that added copies changed the clip even where the
    // originals stand still, so its undo step must stay.
    if ((m_dragPhase == DragPhase::move || m_dragPhase == DragPhase::resize || m_dragPhase == DragPhase::resizeLeft) &&
        m_document.clip() && m_document.history().canUndo() &&
        m_document.clip()->notes.size() == m_document.history().lastUndo().notes.size()) {
        const bool unchanged = std::ranges::all_of(dragOriginals, [&](const auto& entry) {
            const EditNote* n = m_document.clip()->find(entry.first);
            return !n || std::tuple(n->start, n->pitch, n->length) == entry.second;
        });
        if (unchanged)
            m_document.dropUnchangedSnapshot();
    }
    m_dragPhase = DragPhase::none;
    m_pressPoint.reset();
    m_dragPoint.reset();
    dragOriginals.clear();
    anchorNote.reset();
    drawnNote.reset();
    m_dragStarted = false;
    copyDrag = false;
    m_host.setNoteDragRunning(false);
    m_host.changed();
}

// Maps the way along a drag, 0 to 1, to a height between its start (0) and its end (1). At x =
// 0.25 the parabola gives 0.0625, the sine and the triangle 0.5, the square 0 and every other form
// 0.25. The sine and the triangle reach 1 halfway and come back to 0.
double drawFormCurve(DrawForm form, double x)
{
    switch (form) {
    case DrawForm::parabola:
        return x * x;
    case DrawForm::sine:
        return 0.5 - 0.5 * std::cos(2 * std::numbers::pi * x);
    case DrawForm::triangle:
        return 1 - std::abs(2 * x - 1);
    case DrawForm::square:
        return x < 0.5 ? 0 : 1;
    default:
        return x;
    }
}

std::optional<std::vector<RollPoint>> RollGestures::shapePreviewPoints() const
{
    if (m_dragPhase != DragPhase::shape || !m_pressPoint || !m_dragPoint)
        return std::nullopt;
    const RollPoint a = *m_pressPoint;
    const RollPoint b = *m_dragPoint;
    std::vector<RollPoint> points;
    // The points run from left to right whichever way the drag went: 49 of them, for 48 pieces of
    // line.
    for (int j = 0; j <= 48; ++j) {
        // For a drag to the left the curve is read backwards, so it still begins at the press
        // point.
        const double r = a.x > b.x ? 1 - j / 48.0 : j / 48.0;
        points.push_back(
            {std::min(a.x, b.x) + std::abs(b.x - a.x) * j / 48.0, a.y + drawFormCurve(m_drawForm, r) * (b.y - a.y)});
    }
    return points;
}

// Writes the drawn shape as notes and selects them. It needs both points of the drag, so
// finishDrag calls it before resetting them.
void RollGestures::writeShapeNotes()
{
    if (!m_document.clip() || m_document.isReadOnly() || !m_pressPoint || !m_dragPoint)
        return;
    // The last tick a note can start on; the maximum keeps the clamp's range valid for an empty
    // clip.
    const std::int64_t last = std::max<std::int64_t>(0, m_document.clip()->length - 1);
    const auto tickOf = [&](const RollPoint& p) {
        return std::clamp<std::int64_t>(
            m_viewport.snapTick(static_cast<std::int64_t>(std::floor(p.x / m_viewport.pixelsPerTick()))), 0, last);
    };
    m_document.pushUndo();
    // Without a grid the notes come every 96 ticks; without a drawing length each is as long as
    // the step.
    const std::int64_t step = m_viewport.gridTicks() > 1 ? m_viewport.gridTicks() : 96;
    const std::int64_t length = m_viewport.drawLength() >= 1 ? m_viewport.drawLength() : step;
    const DrawForm form = m_drawForm;
    const std::vector<EditNote> added = m_document.addShapeNotes(
        [form](double u) { return drawFormCurve(form, u); }, tickOf(*m_pressPoint), tickOf(*m_dragPoint),
        m_viewport.pitchAt(m_pressPoint->y), m_viewport.pitchAt(m_dragPoint->y), step, length);
    m_host.selectedNotes().clear();
    for (const EditNote& n : added)
        m_host.selectedNotes().insert(n.id);
    m_host.setStatus("{n} nota u shkruan.", {{"n", std::to_string(added.size())}});
}

// Expects a point on the note: anything beyond its right end also comes out as the right edge, so
// the caller checks the bounds first.
NoteEdge RollGestures::edgeAt(const EditNote& note, RollPoint at) const
{
    const double drawn = static_cast<double>(note.length) * m_viewport.pixelsPerTick();
    // The handles are 8 pixels wide for a mouse and 20 for touch, but never more than a third of
    // the note, so its middle can still be grabbed. A note drawn 12 pixels wide gets handles of 4.
    const double k = std::min(m_touchInput ? 20.0 : 8.0, drawn / 3);
    const double left = static_cast<double>(note.start) * m_viewport.pixelsPerTick();
    const double right = static_cast<double>(note.end()) * m_viewport.pixelsPerTick();
    if (right - at.x < k)
        return NoteEdge::right;
    if (at.x - left < k)
        return NoteEdge::left;
    return NoteEdge::none;
}

bool RollGestures::updateHoverHandle(RollPoint at)
{
    m_hoverPosition = at;
    std::optional<std::pair<NoteId, bool>> handle;
    // Only the select and draw tools show a handle, and never on a read-only clip.
    if (m_document.clip() && !m_document.isReadOnly() && (m_tool == RollTool::select || m_tool == RollTool::draw))
        if (const EditNote* note = m_viewport.noteAt(at.x, at.y)) {
            const auto [l, t, r, b] = m_viewport.noteRect(*note);
            // The note found must also lie within 2 pixels of the pointer before its edges count.
            if (at.x >= l - 2 && at.x <= r + 2 && at.y >= t - 2 && at.y <= b + 2) {
                const NoteEdge edge = edgeAt(*note, at);
                if (edge != NoteEdge::none)
                    handle = std::pair{note->id, edge == NoteEdge::right};
            }
        }
    // Pointer moves are frequent, so a repaint is asked for only when the handle changed; the
    // result tells the caller whether it did.
    if (handle == m_hoverHandle)
        return false;
    m_hoverHandle = handle;
    m_host.changed();
    return true;
}

bool RollGestures::hoverExit()
{
    m_hoverPosition.reset();
    if (!m_hoverHandle)
        return false;
    m_hoverHandle.reset();
    m_host.changed();
    return true;
}

// Adds one note with the select tool, only where no note lies yet.
void RollGestures::addNoteAt(RollPoint at)
{
    if (!m_document.clip() || m_document.isReadOnly() || m_tool != RollTool::select || m_viewport.noteAt(at.x, at.y))
        return;
    m_document.pushUndo();
    const std::int64_t last = std::max<std::int64_t>(0, m_document.clip()->length - 1);
    const std::int64_t start = std::clamp<std::int64_t>(
        m_viewport.snapTick(static_cast<std::int64_t>(std::floor(at.x / m_viewport.pixelsPerTick()))), 0, last);
    // The drawing length comes first, then the grid, then 96 ticks.
    const std::int64_t wanted = m_viewport.drawLength() >= 1 ? m_viewport.drawLength()
                                : m_viewport.gridTicks() > 1 ? m_viewport.gridTicks()
                                                             : 96;
    // The note is cut at the end of the clip but keeps at least one tick: in a clip of 1920 ticks,
    // a start at 1900 leaves 20 of the wanted 96.
    EditNote note =
        EditNote::from({start, std::max<std::int64_t>(1, std::min(wanted, m_document.clip()->length - start)),
                        m_viewport.pitchAt(at.y), 100, 64});
    m_document.addNote(note);
    m_host.selectedNotes() = {note.id};
    m_host.changed();
}

// Called for every step of a drag in the lane, with start true on the first. Straight painting
// sets the note nearest the pointer; a draw form lays a ramp from the anchor to the pointer.
// Either way the whole drag shares one undo step.
void RollGestures::paintVelocities(RollPoint at, bool start, double laneHeight)
{
    if (!m_document.clip() || m_document.isReadOnly())
        return;
    if (start)
        laneStepPushed = false;
    // The top of the lane is 127 and the bottom 1, as a note-on with velocity 0 would be a
    // release. Halfway down a lane of 100 pixels gives 63.5, rounded to 64. The maximum avoids
    // dividing by a height of zero.
    const int velocity =
        std::clamp(static_cast<int>(std::lround((1 - at.y / std::max(1.0, laneHeight)) * 127)), 1, 127);
    // With a selection only its notes can be changed, otherwise any note can.
    const auto candidate = [&](const EditNote& n) {
        return m_host.selectedNotes().empty() || m_host.selectedNotes().contains(n.id);
    };
    if (m_tool == RollTool::draw && m_drawForm != DrawForm::normal && m_drawForm != DrawForm::paint) {
        // A ramp along the form's curve from where the drag started.
        if (start || !laneAnchor) {
            laneAnchor = at;
            m_document.pushUndo();
            laneStepPushed = true;
            return;
        }
        const double lo = std::min(laneAnchor->x, at.x) / m_viewport.pixelsPerTick();
        const double hi = std::max(laneAnchor->x, at.x) / m_viewport.pixelsPerTick();
        // With the pointer straight above or below the anchor the span is zero, and the division
        // by it below would fail.
        if (!(lo < hi))
            return;
        const auto velocityAt = [&](double y) {
            return std::clamp(static_cast<int>(std::lround((1 - y / std::max(1.0, laneHeight)) * 127)), 1, 127);
        };
        const int v0 = velocityAt(laneAnchor->y);
        const int v1 = velocityAt(at.y);
        const bool backwards = laneAnchor->x > at.x;
        // The ramp is worked out anew from the anchor at every step. From velocity 20 to 120 over
        // ticks 0 to 400, a triangle gives the note at tick 100 the way 0.25, the height 0.5 and
        // so the velocity 70.
        m_document.changeNotesWhere(
            [&](const EditNote& n) {
                const auto startTick = static_cast<double>(n.start);
                return candidate(n) && startTick >= lo && startTick <= hi;
            },
            [&](EditNote& n) {
                double m = (static_cast<double>(n.start) - lo) / (hi - lo);
                // The way is measured from the anchor, so it is turned round when the pointer is
                // to its left.
                if (backwards)
                    m = 1 - m;
                n.velocity =
                    std::clamp(static_cast<int>(std::lround(drawFormCurve(m_drawForm, m) * (v1 - v0) + v0)), 1, 127);
            });
        m_host.changed();
        return;
    }
    const double tick = at.x / m_viewport.pixelsPerTick();
    const EditNote* nearest = nullptr;
    double nearestDistance = 0;
    for (const EditNote& n : m_document.clip()->notes) {
        if (!candidate(n))
            continue;
        const double distance = std::abs(static_cast<double>(n.start) - tick);
        if (!nearest || distance < nearestDistance) {
            nearest = &n;
            nearestDistance = distance;
        }
    }
    // The reach is 12 pixels on the screen, so it covers fewer ticks the further the view is
    // zoomed in.
    if (!nearest || nearestDistance * m_viewport.pixelsPerTick() > 12)
        return;
    // The id is kept because the changes below go by id and no longer need the pointer into the
    // notes.
    const NoteId chosen = nearest->id;
    const bool chosenSelected = m_host.selectedNotes().contains(chosen);
    // Pushed when the drag first hits a note, so a drag that misses them all leaves no undo step.
    if (!laneStepPushed) {
        m_document.pushUndo();
        laneStepPushed = true;
    }
    // A selected note stands for the whole selection, which all takes this one velocity; without a
    // selection only the nearest note changes.
    m_document.changeNotesWhere(
        [&](const EditNote& n) { return chosenSelected ? m_host.selectedNotes().contains(n.id) : n.id == chosen; },
        [velocity](EditNote& n) { n.velocity = velocity; });
    m_host.changed();
}

// Forgets the anchor and the undo mark, so the next drag starts its own ramp and its own undo
// step.
void RollGestures::endVelocityLaneDrag()
{
    laneAnchor.reset();
    laneStepPushed = false;
    m_host.endVelocityGesture();
}

void RollGestures::deletePitchNotes(int pitch)
{
    if (!m_document.clip() || m_document.isReadOnly())
        return;
    m_document.pushUndo();
    m_document.removeNotesWhere([&](const EditNote& n) {
        if (n.pitch != pitch)
            return false;
        // The selection is cleaned as the notes go, so it keeps no id of a deleted note.
        m_host.selectedNotes().erase(n.id);
        return true;
    });
    // A row without notes leaves the clip unchanged, and the step pushed above is taken away
    // again.
    if (m_document.clip()->sameContent(m_document.history().lastUndo()))
        m_document.dropUnchangedSnapshot();
    m_host.changed();
}

void RollGestures::movePitchNotes(int from, int to)
{
    if (!m_document.clip() || m_document.isReadOnly() || from == to)
        return;
    m_document.pushUndo();
    m_document.changeNotesWhere([from](const EditNote& n) { return n.pitch == from; },
                                [to](EditNote& n) { n.pitch = to; });
    if (m_document.clip()->sameContent(m_document.history().lastUndo()))
        m_document.dropUnchangedSnapshot();
    // The rows change even when no note was moved, so an empty drum row can be moved too.
    m_viewport.forgetDrumPitch(from);
    m_viewport.rememberDrumPitch(to);
    m_host.changed();
}

void RollGestures::forgetDrumRow(int pitch)
{
    m_viewport.forgetDrumPitch(pitch);
    m_host.changed();
}

NoteEdge RollGestures::loopEdgeAt(RollPoint at) const
{
    // Checked first because both ends of the loop are read below.
    if (!hasLoop())
        return NoteEdge::none;
    const double ds = std::abs(at.x - static_cast<double>(*m_loopStart) * m_viewport.pixelsPerTick());
    const double de = std::abs(at.x - static_cast<double>(*m_loopEnd) * m_viewport.pixelsPerTick());
    // An edge can be grabbed within 7 pixels on either side. In a short loop both may be in reach:
    // the nearer one wins, and the start wins a tie.
    if (ds > 7 && de > 7)
        return NoteEdge::none;
    return ds > de ? NoteEdge::right : NoteEdge::left;
}

bool RollGestures::inLoopStrip(RollPoint at) const
{
    const double tick = at.x / m_viewport.pixelsPerTick();
    return hasLoop() && at.y <= 16 && static_cast<double>(*m_loopStart) < tick &&
           tick < static_cast<double>(*m_loopEnd);
}

std::int64_t RollGestures::loopNudgeStep(bool alt, bool shift) const
{
    // Alt gives single ticks and wins over shift, which gives 48; otherwise it is the grid, or a
    // beat when there is none.
    return alt ? 1 : shift ? 48 : m_viewport.gridTicks() > 1 ? m_viewport.gridTicks() : m_document.beatTicks();
}

std::int64_t RollGestures::rulerSnap(double x, bool alt, bool shift) const
{
    const auto step = static_cast<double>(loopNudgeStep(alt, shift));
    const std::int64_t length = m_document.clip() ? m_document.clip()->length : 0;
    // Rounds to the nearest multiple of the step: with a step of 96, tick 250 becomes 288. The
    // clamp comes last and reaches the clip's full length, so a loop can end there even when that
    // is no multiple of the step.
    return std::clamp<std::int64_t>(
        style_ops::roundTicks(x / m_viewport.pixelsPerTick() / step) * static_cast<std::int64_t>(step), 0, length);
}

void RollGestures::rulerTapDown(RollPoint at)
{
    // The upper 16 pixels and the loop's edges belong to the loop, so a tap there leaves the
    // cursor alone.
    if (at.y <= 16 || loopEdgeAt(at) != NoteEdge::none)
        return;
    const std::int64_t last = m_document.clip() ? std::max<std::int64_t>(0, m_document.clip()->length - 1) : 0;
    m_transport.setCursorTick(std::clamp<std::int64_t>(
        m_viewport.snapTick(style_ops::roundTicks(at.x / m_viewport.pixelsPerTick())), 0, last));
    m_host.changed();
}

void RollGestures::rulerTapUp(RollPoint at)
{
    const double tick = at.x / m_viewport.pixelsPerTick();
    // Only a tap within the loop's strip and away from its edges removes the loop.
    if (at.y > 16 || !hasLoop() || loopEdgeAt(at) != NoteEdge::none || tick < static_cast<double>(*m_loopStart) ||
        tick > static_cast<double>(*m_loopEnd))
        return;
    setLoopRange(std::nullopt, std::nullopt);
}

void RollGestures::rulerDragStart(RollPoint at, bool alt, bool shift)
{
    const NoteEdge edge = loopEdgeAt(at);
    // The edges are tested before the strip, so an edge inside the strip resizes the loop instead
    // of moving it.
    m_rulerMode = edge == NoteEdge::left    ? RulerMode::startEdge
                  : edge == NoteEdge::right ? RulerMode::endEdge
                  : inLoopStrip(at)         ? RulerMode::wholeLoop
                                            : RulerMode::none;
    rulerOriginTick = style_ops::roundTicks(at.x / m_viewport.pixelsPerTick());
    // Kept for the whole drag: each update is worked out from here, so rounding does not add up
    // from step to step.
    rulerLoopAtStart = hasLoop() ? std::optional(std::pair{*m_loopStart, *m_loopEnd}) : std::nullopt;
    rulerAnchor.reset();
    // A set anchor marks a drag that edits the loop, an unset one a drag of the cursor;
    // rulerDragUpdate and rulerDragEnd both go by this.
    if (m_rulerMode != RulerMode::none || at.y <= 16)
        rulerAnchor = rulerSnap(at.x, alt, shift);
    else
        rulerDragUpdate(at, alt, shift);
}

void RollGestures::rulerDragUpdate(RollPoint at, bool alt, bool shift)
{
    const std::int64_t length = m_document.clip() ? m_document.clip()->length : 0;
    if (!rulerAnchor) {
        m_transport.setCursorTick(
            std::clamp<std::int64_t>(m_viewport.snapTick(style_ops::roundTicks(at.x / m_viewport.pixelsPerTick())), 0,
                                     std::max<std::int64_t>(length - 1, 0)));
        m_host.changed();
        return;
    }
    const std::int64_t step = loopNudgeStep(alt, shift);
    if (m_rulerMode == RulerMode::none) {
        const std::int64_t h = rulerSnap(at.x, alt, shift);
        // A new loop appears only once the pointer is a full step from the anchor, so a shaky
        // press does not replace the present one.
        if (std::llabs(h - *rulerAnchor) < step)
            return;
        m_loopStart = std::min(*rulerAnchor, h);
        m_loopEnd = std::max(*rulerAnchor, h);
    }
    else if (!rulerLoopAtStart)
        return;
    else if (m_rulerMode == RulerMode::startEdge)
        m_loopStart = std::clamp<std::int64_t>(rulerSnap(at.x, alt, shift), 0, rulerLoopAtStart->second - 1);
    else if (m_rulerMode == RulerMode::endEdge)
        m_loopEnd = std::clamp<std::int64_t>(rulerSnap(at.x, alt, shift), rulerLoopAtStart->first + 1, length);
    else {
        const auto [start0, end0] = *rulerLoopAtStart;
        // The movement, not the position, is rounded to steps, so the loop keeps its offset from
        // the grid. With a step of 96, dragging the loop 100 to 500 by 200 ticks moves it two
        // steps, to 292 to 692.
        const std::int64_t k = style_ops::roundTicks(
            static_cast<double>(style_ops::roundTicks(at.x / m_viewport.pixelsPerTick()) - rulerOriginTick) / step);
        // The limit leaves room for the loop's length, so at the end of the clip it stops instead
        // of shrinking.
        m_loopStart =
            std::clamp<std::int64_t>(start0 + k * step, 0, std::max<std::int64_t>(0, length - (end0 - start0)));
        m_loopEnd = *m_loopStart + (end0 - start0);
    }
    m_loopOn = true;
    m_host.changed();
}

void RollGestures::rulerDragEnd()
{
    // Read before the reset below, which clears the only sign that the loop was edited.
    const bool editedLoop = rulerAnchor.has_value();
    rulerAnchor.reset();
    m_rulerMode = RulerMode::none;
    rulerLoopAtStart.reset();
    if (editedLoop)
        setLoopRange(m_loopStart, m_loopEnd); // handed to playback once, at the end
}

void RollGestures::rulerWheel(RollPoint at, double dx, double dy, bool alt, bool shift)
{
    if (!m_document.clip() || m_document.clip()->length <= 0 || !hasLoop())
        return;
    const NoteEdge edge = loopEdgeAt(at);
    // The stronger direction of the wheel decides, so sideways scrolling works too.
    const double delta = std::abs(dy) >= std::abs(dx) ? dy : dx;
    if (edge == NoteEdge::none || delta == 0)
        return;
    const std::int64_t step = (delta > 0 ? 1 : -1) * loopNudgeStep(alt, shift);
    // Each turn moves the edge under the pointer by one step, and at least one tick is left
    // between start and end.
    if (edge == NoteEdge::right)
        m_loopEnd = std::clamp<std::int64_t>(*m_loopEnd + step, *m_loopStart + 1, m_document.clip()->length);
    else
        m_loopStart = std::clamp<std::int64_t>(*m_loopStart + step, 0, *m_loopEnd - 1);
    m_host.changed();
}

} // namespace brovane::midi_editor

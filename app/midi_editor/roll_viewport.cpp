// The roll's geometry, zoom, fit and scrolling.
#include "app/midi_editor/roll_viewport.h"
#include "app/midi_editor/clip_document.h"
#include "app/midi_editor/roll_gestures.h"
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

namespace brovane::midi_editor {

using style_ops::roundTicks;

double layoutMinHeight(double availableWidth)
{
    if (availableWidth < 600)
        return 1400;
    if (availableWidth < 900)
        return 900;
    return 420;
}

std::optional<ScrollThumb> scrollThumb(double stripWidth, double viewport, double extent, double offset)
{
    if (extent <= 0 || stripWidth <= 0)
        return std::nullopt;
    ScrollThumb thumb;
    thumb.length = std::clamp(stripWidth * viewport / (viewport + extent), std::min(28.0, stripWidth), stripWidth);
    thumb.track = std::max(1.0, stripWidth - thumb.length);
    thumb.start = thumb.track * std::clamp(offset / extent, 0.0, 1.0);
    return thumb;
}

double scrollOffsetAfterDrag(const ScrollThumb& thumb, double extent, double offset, double dx)
{
    return std::clamp(offset + dx / thumb.track * extent, 0.0, extent);
}

double scrollOffsetAfterPress(const ScrollThumb& thumb, double extent, double x)
{
    return std::clamp((x - thumb.length / 2) / thumb.track * extent, 0.0, extent);
}

int RollViewport::keyColumnWidth() const
{
    return m_document.isDrumTrack() ? 170 : 44;
}

double RollViewport::canvasHeight() const
{
    return m_drumRows ? static_cast<double>(m_drumRows->size()) * drumRowHeight() : 128 * m_rowHeight;
}

double RollViewport::canvasWidth() const
{
    return static_cast<double>(m_document.clip() ? m_document.clip()->length : 0) * m_pixelsPerTick + 1;
}

double RollViewport::rowTop(int pitch) const
{
    if (!m_drumRows)
        return (127 - pitch) * m_rowHeight;
    const auto found = m_drumRowOf.find(pitch);
    return (found == m_drumRowOf.end() ? 0 : found->second) * drumRowHeight();
}

int RollViewport::pitchAt(double y) const
{
    if (!m_drumRows)
        return std::clamp(127 - static_cast<int>(std::floor(y / m_rowHeight)), 0, 127);
    if (m_drumRows->empty())
        return 0;
    const int row =
        std::clamp(static_cast<int>(std::floor(y / drumRowHeight())), 0, static_cast<int>(m_drumRows->size()) - 1);
    return (*m_drumRows)[static_cast<std::size_t>(row)];
}

std::int64_t RollViewport::snapTick(std::int64_t tick, bool altHeld) const
{
    if (m_gridTicks <= 1 || altHeld)
        return tick;
    switch (m_snapMode) {
    case SnapMode::off:
        return tick;
    case SnapMode::events:
        return snapToNoteEdges(tick, m_gestures.notesUnderDrag());
    case SnapMode::smart:
        return smartSnap(tick);
    case SnapMode::grid:
    case SnapMode::relative:
        break;
    }
    return roundTicks(static_cast<double>(tick) / m_gridTicks) * m_gridTicks;
}

std::int64_t RollViewport::smartSnap(std::int64_t tick) const
{
    const std::int64_t steps[] = {m_gridTicks, m_gridTicks / 2, m_gridTicks * 2 / 3, 48, 64};
    for (const std::int64_t s : steps) {
        if (s < 12)
            continue;
        const std::int64_t m = roundTicks(static_cast<double>(tick) / static_cast<double>(s));
        if (static_cast<double>(std::llabs(s * m - tick)) * m_pixelsPerTick <= 7)
            return s * m;
    }
    return roundTicks(static_cast<double>(tick) / 24) * 24;
}

std::int64_t RollViewport::snapToNoteEdges(std::int64_t tick, const std::set<NoteId>& skipped) const
{
    if (!m_document.clip())
        return tick;
    double best = 10 / m_pixelsPerTick;
    std::int64_t result = tick;
    for (const EditNote& note : m_document.clip()->notes) {
        if (skipped.contains(note.id))
            continue;
        for (const std::int64_t edge : {note.start, note.end()}) {
            const double distance = static_cast<double>(std::llabs(edge - tick));
            if (distance < best) {
                best = distance;
                result = edge;
            }
        }
    }
    return result;
}

std::array<double, 4> RollViewport::noteRect(const EditNote& n) const
{
    const double left = static_cast<double>(n.start) * m_pixelsPerTick;
    const double width = std::max(static_cast<double>(n.length) * m_pixelsPerTick, 3.0);
    return {left, rowTop(n.pitch), left + width, rowTop(n.pitch) + laneRowHeight()};
}

const EditNote* RollViewport::noteAt(double x, double y) const
{
    if (!m_document.clip())
        return nullptr;
    const auto rectOf = [this](const EditNote& n) { return noteRect(n); };
    for (auto it = m_document.clip()->notes.rbegin(); it != m_document.clip()->notes.rend(); ++it) {
        const auto [l, t, r, b] = rectOf(*it);
        if (x >= l && x < r && y >= t && y < b)
            return &*it;
    }
    if (!m_gestures.touchInput())
        return nullptr;
    const double margin = 12;
    const EditNote* best = nullptr;
    double bestDistance = 0;
    for (const EditNote& note : m_document.clip()->notes) {
        const auto [l, t, r, b] = rectOf(note);
        if (!(x >= l - margin && x < r + margin && y >= t - margin && y < b + margin))
            continue;
        const double dx = x < l ? l - x : (x >= r ? x - r : 0);
        const double dy = y < t ? t - y : (y >= b ? y - b : 0);
        const double distance = dx + 2 * dy;
        if (!best || distance < bestDistance) {
            best = &note;
            bestDistance = distance;
        }
    }
    return best;
}

void RollViewport::rebuildDrumRows()
{
    m_drumRowOf.clear();
    if (!m_document.isDrumTrack() || !m_drumMapView) {
        m_drumRows.reset();
        return;
    }
    if (m_document.clip())
        for (const EditNote& note : m_document.clip()->notes)
            m_knownDrumPitches.insert(note.pitch);
    if (m_knownDrumPitches.empty())
        m_knownDrumPitches = {36, 38, 42, 46};
    std::set<int> pitches = m_knownDrumPitches;
    for (const auto& [ghost, colour] : ghostClips())
        for (const EditNote& note : ghost->notes)
            pitches.insert(note.pitch);
    if (m_allDrumKeys) {
        for (int p = 24; p <= 96; ++p)
            pitches.insert(p);
        if (const std::optional<DrumKitNames>& kit = drumKitKeyNames())
            for (const auto& [pitch, name] : kit->keys)
                pitches.insert(pitch);
    }
    m_drumRows = std::vector<int>(pitches.rbegin(), pitches.rend());
    for (std::size_t j = 0; j < m_drumRows->size(); ++j)
        m_drumRowOf[(*m_drumRows)[j]] = static_cast<int>(j);
}

void RollViewport::zoomTo(std::optional<double> focusX, double factor)
{
    const double zoom = std::clamp(factor * m_pixelsPerTick, kMinPixelsPerTick, kMaxPixelsPerTick);
    if (zoom == m_pixelsPerTick)
        return;
    if (m_horizontal.attached) {
        const double offset = m_pendingHorizontalOffset.value_or(m_horizontal.offset);
        const double focus = focusX.value_or(m_horizontal.viewport / 2 + offset);
        m_pendingHorizontalOffset = std::max(0.0, focus / m_pixelsPerTick * zoom - (focus - offset));
        // The pointer stays over the same tick, so the hover follows the content it points at.
        if (focusX && m_gestures.hoverPosition())
            m_gestures.moveHoverX(*focusX / m_pixelsPerTick * zoom);
    }
    m_pixelsPerTick = zoom;
    m_host.changed();
}

void RollViewport::zoomHorizontalStep(bool in)
{
    m_pixelsPerTick =
        std::clamp(in ? m_pixelsPerTick * 1.25 : m_pixelsPerTick / 1.25, kMinPixelsPerTick, kMaxPixelsPerTick);
    m_host.changed();
}

void RollViewport::zoomVertical(double delta)
{
    const double v = m_vertical.attached ? m_vertical.viewport : 0;
    std::optional<double> centre;
    if (m_vertical.attached && canvasHeight() > 0)
        centre = (m_vertical.offset + v / 2) / canvasHeight();
    const double step = delta < 0 && m_rowHeight <= 6 ? delta / 2 : delta;
    m_rowHeight = std::clamp(m_rowHeight + step, kMinRowHeight, kMaxRowHeight);
    if (centre)
        m_pendingVerticalOffset = std::max(0.0, *centre * canvasHeight() - v / 2);
    m_host.changed();
}

void RollViewport::fitAllNotes()
{
    if (!m_document.clip() || !m_horizontal.attached || !m_vertical.attached)
        return;
    std::vector<int> pitches;
    for (const EditNote& note : m_document.clip()->notes)
        pitches.push_back(note.pitch);
    for (const auto& [ghost, colour] : ghostClips())
        for (const EditNote& note : ghost->notes)
            pitches.push_back(note.pitch);
    if (m_document.clip()->length > 0)
        m_pixelsPerTick = std::clamp((m_horizontal.viewport - 2) / static_cast<double>(m_document.clip()->length),
                                     kMinPixelsPerTick, kMaxPixelsPerTick);
    if (!pitches.empty()) {
        const auto [low, high] = std::minmax_element(pitches.begin(), pitches.end());
        const double rows = m_drumRows ? static_cast<double>(m_drumRows->size()) : *high - *low + 3;
        double x = m_vertical.viewport / rows;
        if (m_drumRows)
            x = x > 13 ? x - 8 : x / 1.6;
        m_rowHeight = std::clamp(x, kMinRowHeight, kMaxRowHeight);
    }
    m_host.setStatus("Të gjitha notat në pamje.");
    m_pendingHorizontalOffset = 0.0;
    double top = 0;
    if (!pitches.empty()) {
        top = rowTop(pitches.front()) - m_rowHeight;
        for (const int p : pitches)
            top = std::min(top, rowTop(p) - m_rowHeight);
    }
    m_pendingVerticalOffset = std::max(0.0, top);
    m_host.changed();
}

bool RollViewport::handleWheel(double dy, bool ctrl, bool shift, std::optional<double> hoverX)
{
    if (!ctrl)
        return false;
    if (dy == 0)
        return true;
    if (shift)
        zoomVertical(dy >= 0 ? -2 : 2);
    else
        zoomTo(hoverX, dy >= 0 ? 1 / 1.15 : 1.15);
    return true;
}

void RollViewport::fitToClip()
{
    m_fitRequested = false;
    if (!m_document.clip() || !m_horizontal.attached || !m_vertical.attached)
        return;
    if (m_document.clip()->length > 0) {
        const double f = (m_horizontal.viewport - 2) / static_cast<double>(m_document.clip()->length);
        if (f > m_pixelsPerTick)
            m_pixelsPerTick = std::clamp(f, kMinPixelsPerTick, kMaxPixelsPerTick);
    }
    rebuildDrumRows();
    const std::optional<std::pair<int, int>> range = m_document.clip()->pitchRange();
    double offset = 0;
    if (!m_drumRows) {
        const int c = range ? (range->first + range->second) / 2 : 60;
        offset = (127 - c) * m_rowHeight - m_vertical.viewport / 2;
    }
    else if (range) {
        offset = rowTop(range->second) - 2 * drumRowHeight();
    }
    m_pendingVerticalOffset = std::max(0.0, offset);
    m_host.changed();
}

void RollViewport::togglePanel(Panel panel)
{
    m_openPanel = m_openPanel == panel ? Panel::none : panel;
    m_host.changed();
}

} // namespace brovane::midi_editor

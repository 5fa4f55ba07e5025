// The piano roll's geometry: zoom, scrolling and fit, the rows (drum rows too), hit tests, snapping, the panels shown
// and the ghost tracks drawn behind the clip.
#pragma once

#include "app/formats/sound_address.h"
#include "app/midi_editor/drum_names.h"
#include "app/midi_editor/edit_clip.h"
#include "app/midi_editor/editor_host.h"
#include "app/midi_editor/midi_editor_page.h"
#include "app/midi_editor/roll_types.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace brovane::midi_editor {

class ClipDocument;
class RollGestures;

inline constexpr double kMinPixelsPerTick = 0.02;
inline constexpr double kMaxPixelsPerTick = 0.8;
inline constexpr double kMinRowHeight = 2;
inline constexpr double kMaxRowHeight = 28;

// The least height of the embedded editor for the width it is given.
double layoutMinHeight(double availableWidth);

// The thumb of the horizontal scroll strip: where it starts, how long it is, and the track it moves along.
struct ScrollThumb {
    double start = 0;
    double length = 0;
    double track = 1;
};
// None when the grid does not scroll (largest offset 0 or below).
std::optional<ScrollThumb> scrollThumb(double stripWidth, double viewport, double extent, double offset);
// The offset after dragging the strip by dx, and after pressing it at x (the thumb centred there).
double scrollOffsetAfterDrag(const ScrollThumb& thumb, double extent, double offset, double dx);
double scrollOffsetAfterPress(const ScrollThumb& thumb, double extent, double x);

class RollViewport {
  public:
    // The gestures tell where the pointer hovers and which notes a drag holds; they may be made after this.
    RollViewport(EditorHost& host, const ClipDocument& document, RollGestures& gestures)
        : m_host(host), m_document(document), m_gestures(gestures)
    {
    }
    RollViewport(const RollViewport&) = delete;
    RollViewport& operator=(const RollViewport&) = delete;

    // --- the view ---
    double pixelsPerTick() const { return m_pixelsPerTick; }
    void setPixelsPerTick(double zoom) { m_pixelsPerTick = zoom; }
    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height) { m_rowHeight = height; }
    // The grid in ticks; 1 or less is no grid.
    int gridTicks() const { return m_gridTicks; }
    void setGridTicks(int ticks) { m_gridTicks = ticks; }
    // The pencil's note length; 0 follows the grid.
    int drawLength() const { return m_drawLength; }
    void setDrawLength(int ticks) { m_drawLength = ticks; }
    SnapMode snapMode() const { return m_snapMode; }
    void setSnapMode(SnapMode mode) { m_snapMode = mode; }
    // A drum track's rows, top to bottom, and the row of each pitch (rebuildDrumRows); none on a melodic track.
    const std::optional<std::vector<int>>& drumRows() const { return m_drumRows; }
    void setDrumRows(std::optional<std::vector<int>> rows) { m_drumRows = std::move(rows); }
    const std::map<int, int>& drumRowOf() const { return m_drumRowOf; }
    // The drum pitches kept as rows while the clip stays loaded, with or without notes.
    const std::set<int>& knownDrumPitches() const { return m_knownDrumPitches; }
    void setKnownDrumPitches(std::set<int> pitches) { m_knownDrumPitches = std::move(pitches); }
    void rememberDrumPitch(int pitch) { m_knownDrumPitches.insert(pitch); }
    void forgetDrumPitch(int pitch) { m_knownDrumPitches.erase(pitch); }
    bool drumMapView() const { return m_drumMapView; }
    void setDrumMapView(bool on) { m_drumMapView = on; }
    bool allDrumKeys() const { return m_allDrumKeys; }
    void setAllDrumKeys(bool on) { m_allDrumKeys = on; }
    // Other tracks drawn faintly behind the clip, in the order they were chosen; each track's clip is read once
    // from the stored style and forgotten when the edited clip is loaded again.
    const std::vector<int>& ghostTracks() const { return m_ghostTracks; }
    void setGhostTracks(std::vector<int> tracks) { m_ghostTracks = std::move(tracks); }
    // A new clip is loaded: the ghost clips are read again and the drum rows kept for the old one go.
    void forgetClipCaches()
    {
        m_ghostClipCache.clear();
        m_knownDrumPitches.clear();
    }
    Panel openPanel() const { return m_openPanel; }
    void setOpenPanel(Panel panel) { m_openPanel = panel; }
    bool toolsPanelShown() const { return m_toolsPanelShown; }
    void setToolsPanelShown(bool shown) { m_toolsPanelShown = shown; }
    bool velocityLaneShown() const { return m_velocityLaneShown; }
    void setVelocityLaneShown(bool shown) { m_velocityLaneShown = shown; }
    bool eventListShown() const { return m_eventListShown; }
    void setEventListShown(bool shown) { m_eventListShown = shown; }
    // The note grid's scrolling as the view reports it.
    const ScrollAxis& horizontal() const { return m_horizontal; }
    void setHorizontal(ScrollAxis axis) { m_horizontal = axis; }
    const ScrollAxis& vertical() const { return m_vertical; }
    void setVertical(ScrollAxis axis) { m_vertical = axis; }
    // Offsets the view jumps to after its next frame, clamped to its extent; the view clears them.
    const std::optional<double>& pendingHorizontalOffset() const { return m_pendingHorizontalOffset; }
    void setPendingHorizontalOffset(std::optional<double> offset) { m_pendingHorizontalOffset = offset; }
    const std::optional<double>& pendingVerticalOffset() const { return m_pendingVerticalOffset; }
    void setPendingVerticalOffset(std::optional<double> offset) { m_pendingVerticalOffset = offset; }
    // Set by a load: the view fits itself to the clip after its next frame (fitToClip).
    bool fitRequested() const { return m_fitRequested; }
    void setFitRequested(bool requested) { m_fitRequested = requested; }

    // --- geometry ---
    double drumRowHeight() const { return m_rowHeight + std::min(0.6 * m_rowHeight, 8.0); }
    double laneRowHeight() const { return m_drumRows ? drumRowHeight() : m_rowHeight; }
    double canvasHeight() const;
    double canvasWidth() const;
    int keyColumnWidth() const;
    double rowTop(int pitch) const;
    int pitchAt(double y) const;
    std::int64_t snapTick(std::int64_t tick, bool altHeld = false) const;
    const EditNote* noteAt(double x, double y) const;
    // Left, top, right and bottom of the note on the grid: its full row, at least 3 px wide.
    std::array<double, 4> noteRect(const EditNote& note) const;
    void rebuildDrumRows();
    // The names the track's USER Drum Kit gives its keys, worked out again only when the track's sound changes.
    const std::optional<DrumKitNames>& drumKitKeyNames() const;
    // The note name, two blanks and the drum name (the kit's, else the General MIDI one), trimmed.
    std::string drumLabel(int pitch) const;

    // --- zoom, fit and scrolling ---
    void zoomTo(std::optional<double> focusX, double factor);
    void zoomVertical(double delta);
    void zoomHorizontalStep(bool in);
    void fitAllNotes();
    // The mouse wheel with Ctrl zooms (with Shift too, the rows), towards the user out and away in; false when Ctrl
    // is not held and the wheel is left to scroll. dy is positive towards the user.
    bool handleWheel(double dy, bool ctrl, bool shift, std::optional<double> hoverX);
    // Fits the zoom to the clip's length (zooming in only) and centres its notes; needs both axes reported.
    void fitToClip();

    // --- the side panels ---
    void togglePanel(Panel panel);

    // --- ghost tracks ---
    // The clip of another track of the element (its first pattern in the chord variation); none without one.
    const std::optional<EditClip>& ghostClip(int track) const;
    // What the grid draws behind the clip: the chosen tracks other than the edited one that have a clip.
    std::vector<std::pair<const EditClip*, std::uint32_t>> ghostClips() const;
    // The colour a track's ghost notes and chip take, as 0xRRGGBB.
    static std::uint32_t ghostColour(int track);
    void toggleGhostTrack(int track);
    // The ghost tracks dialog's actions: every other track, after those already chosen, or none.
    void showAllGhostTracks();
    void hideGhostTracks();

  private:
    std::int64_t smartSnap(std::int64_t tick) const;
    std::int64_t snapToNoteEdges(std::int64_t tick, const std::set<NoteId>& skipped = {}) const;

    double m_pixelsPerTick = 0.12;
    double m_rowHeight = 12;
    int m_gridTicks = 96;
    int m_drawLength = 0;
    SnapMode m_snapMode = SnapMode::smart;
    std::optional<std::vector<int>> m_drumRows;
    std::map<int, int> m_drumRowOf;
    std::set<int> m_knownDrumPitches;
    bool m_drumMapView = true;
    bool m_allDrumKeys = true;
    std::vector<int> m_ghostTracks;
    mutable std::map<int, std::optional<EditClip>> m_ghostClipCache;
    Panel m_openPanel = Panel::none;
    bool m_toolsPanelShown = false;
    bool m_velocityLaneShown = true;
    bool m_eventListShown = false;
    ScrollAxis m_horizontal;
    ScrollAxis m_vertical;
    std::optional<double> m_pendingHorizontalOffset;
    std::optional<double> m_pendingVerticalOffset;
    bool m_fitRequested = false;
    mutable std::optional<std::optional<formats::SoundAddress>> m_drumNamesFor;
    mutable std::optional<DrumKitNames> m_drumNames;
    EditorHost& m_host;
    const ClipDocument& m_document;
    RollGestures& m_gestures;
};

} // namespace brovane::midi_editor

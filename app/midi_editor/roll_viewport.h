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
    double pixelsPerTick = 0.12;
    double rowHeight = 12;
    int gridTicks = 96;
    int drawLength = 0;
    SnapMode snapMode = SnapMode::smart;
    std::optional<std::vector<int>> drumRows;
    std::map<int, int> drumRowOf;
    std::set<int> knownDrumPitches;
    bool drumMapView = true;
    bool allDrumKeys = true;
    // Other tracks drawn faintly behind the clip, in the order they were chosen; each track's clip is read once
    // from the stored style and forgotten when the edited clip is loaded again.
    std::vector<int> ghostTracks;
    mutable std::map<int, std::optional<EditClip>> ghostClipCache;
    Panel openPanel = Panel::none;
    bool toolsPanelShown = false;
    bool velocityLaneShown = true;
    bool eventListShown = false;
    ScrollAxis horizontal;
    ScrollAxis vertical;
    // Offsets the view jumps to after its next frame, clamped to its extent; the view clears them.
    std::optional<double> pendingHorizontalOffset;
    std::optional<double> pendingVerticalOffset;
    // Set by a load: the view fits itself to the clip after its next frame (fitToClip).
    bool fitRequested = false;

    // --- geometry ---
    double drumRowHeight() const { return rowHeight + std::min(0.6 * rowHeight, 8.0); }
    double laneRowHeight() const { return drumRows ? drumRowHeight() : rowHeight; }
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

    mutable std::optional<std::optional<formats::SoundAddress>> m_drumNamesFor;
    mutable std::optional<DrumKitNames> m_drumNames;
    EditorHost& m_host;
    const ClipDocument& m_document;
    RollGestures& m_gestures;
};

} // namespace brovane::midi_editor

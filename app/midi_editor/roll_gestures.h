// The pointer gestures on the piano roll: the tools, drags on the grid, the velocity lane, the key column, the
// menus, the ruler and the A-B loop.
#pragma once

#include "app/midi_editor/edit_clip.h"
#include "app/midi_editor/editor_host.h"
#include "app/midi_editor/roll_types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace brovane::midi_editor {

class ClipDocument;
class EditorTransport;
class RollViewport;

// The pencil forms' curves over 0..1 (line, and any form without a curve, is x itself).
double drawFormCurve(DrawForm form, double x);

// The tools in their order in every list, with the member name, the control identifier and the text.
struct RollToolInfo {
    RollTool tool;
    std::string name;
    std::string id;
    std::string text;
};
const std::vector<RollToolInfo>& rollTools();
// The pencil forms' and snap modes' labels, in list order.
const std::vector<std::pair<DrawForm, std::string>>& drawFormLabels();
const std::vector<std::pair<SnapMode, std::string>>& snapModeLabels();

class RollGestures {
  public:
    // The transport sounds the keys touched and gives the cursor the ruler moves.
    RollGestures(EditorHost& host, ClipDocument& document, RollViewport& viewport, EditorTransport& transport)
        : m_host(host), m_document(document), m_viewport(viewport), m_transport(transport)
    {
    }
    RollGestures(const RollGestures&) = delete;
    RollGestures& operator=(const RollGestures&) = delete;

    // --- the tool, the touch input and the A-B loop ---
    RollTool tool() const { return m_tool; }
    void setTool(RollTool tool) { m_tool = tool; }
    DrawForm drawForm() const { return m_drawForm; }
    void setDrawForm(DrawForm form) { m_drawForm = form; }
    // Set by the last pointer that was a finger or a pen: the handles and hit tolerances grow.
    bool touchInput() const { return m_touchInput; }
    void setTouchInput(bool on) { m_touchInput = on; }
    // The A-B range (setLoopRange) and whether playback loops over it.
    const std::optional<std::int64_t>& loopStart() const { return m_loopStart; }
    const std::optional<std::int64_t>& loopEnd() const { return m_loopEnd; }
    bool loopOn() const { return m_loopOn; }
    void setLoopOn(bool on) { m_loopOn = on; }

    // --- drags ---
    std::set<NoteId> notesUnderDrag() const;

    // --- pointer gestures ---
    const std::optional<RollPoint>& hoverPosition() const { return m_hoverPosition; }
    // A zoom keeps the pointer over the same time: its x moves with the zoom.
    void moveHoverX(double x)
    {
        if (m_hoverPosition)
            m_hoverPosition->x = x;
    }
    // The note and whether it is its right edge.
    const std::optional<std::pair<NoteId, bool>>& hoverHandle() const { return m_hoverHandle; }
    bool pinching() const { return m_pinching; }
    const std::optional<double>& pinchDistance() const { return m_pinchDistance; }
    // The running drag: what it does, where it was pressed and where the pointer is now.
    DragPhase dragPhase() const { return m_dragPhase; }
    const std::optional<RollPoint>& pressPoint() const { return m_pressPoint; }
    const std::optional<RollPoint>& dragPoint() const { return m_dragPoint; }
    RulerMode rulerMode() const { return m_rulerMode; }
    // The grid's pointer listener; only touch pointers pinch, two of them end any drag.
    void gridPointerDown(int pointer, PointerKind kind, RollPoint at);
    void gridPointerMove(int pointer, RollPoint at);
    void gridPointerUp(int pointer, PointerKind kind);
    // The running shape drag's curve from its press point to the pointer, 49 points; none without both ends.
    std::optional<std::vector<RollPoint>> shapePreviewPoints() const;
    // Ends any grid drag: the band selects, a drag that changed nothing takes its undo step back.
    void finishDrag();
    NoteEdge edgeAt(const EditNote& note, RollPoint at) const;
    // True when the handle under the pointer changed.
    bool updateHoverHandle(RollPoint at);
    bool hoverExit();
    // The double click's note on empty space.
    void addNoteAt(RollPoint at);
    // The velocity lane of `laneHeight` px: the notes nearest the pointer get the height's velocity.
    void paintVelocities(RollPoint at, bool start, double laneHeight);
    void endVelocityLaneDrag();
    // Drum-row operations.
    void deletePitchNotes(int pitch);
    void movePitchNotes(int from, int to);
    void forgetDrumRow(int pitch);

    // --- drag editing and the tools ---
    // The pointer has moved far enough from the press for the drag to edit.
    bool dragStarted() const { return m_dragStarted; }
    // The pencil's note length: drawLength, else the grid, else 96.
    std::int64_t defaultNoteLength() const;
    // A press on the note grid: the tool's own press first, else selecting and the start of a move or resize.
    void pressNoteGrid(RollPoint at, HeldKeys keys = {});
    void dragUpdate(RollPoint at, HeldKeys keys = {});
    // Whether a pointer going down claims the drag at once: not a mouse (its press edits at once anyway), not while
    // fingers pinch, and not a finger on empty space with the select tool, which scrolls the roll.
    bool acceptsImmediateDrag(PointerKind kind, RollPoint at);
    // A tap on the key column: the key sounds; on a drum track its notes are selected too.
    void tapKeyColumn(double y, HeldKeys keys = {});
    // The mouse cursor over the note grid for the tool.
    RollCursor mouseCursorForTool() const;
    // The right-click menu: the note under the point becomes the selection unless it is selected, the paste place
    // moves there, and the entries are built for the selection that results.
    std::vector<RollMenuEntry> prepareContextMenu(RollPoint at);
    // Nothing once the page has closed.
    void chooseContextMenuEntry(const std::string& value);
    // The drum-row menu of the key at the height; empty when read-only or without a clip.
    std::vector<RollMenuEntry> drumRowMenu(double y) const;
    void chooseDrumRowEntry(int pitch, const std::string& value);
    // Asks the page's key picker (title, then the answer: a pitch or none); without one nothing is asked.
    using KeyPicker = std::function<void(const std::string& title, std::function<void(std::optional<int>)> answer)>;
    void setKeyPicker(KeyPicker picker) { m_keyPicker = std::move(picker); }
    void addDrumMapKey();

    // --- the ruler ---
    bool hasLoop() const { return m_loopStart && m_loopEnd && *m_loopStart < *m_loopEnd; }
    // Sets or clears the A-B range; a range switches the loop on.
    void setLoopRange(std::optional<std::int64_t> start, std::optional<std::int64_t> end);
    // The range around the selected notes, out to whole bars.
    void loopSelection();
    void rulerTapDown(RollPoint at);
    void rulerTapUp(RollPoint at);
    void rulerDragStart(RollPoint at, bool alt, bool shift);
    void rulerDragUpdate(RollPoint at, bool alt, bool shift);
    void rulerDragEnd();
    // The wheel over a loop edge moves it by one nudge step per event.
    void rulerWheel(RollPoint at, double dx, double dy, bool alt, bool shift);

  private:
    // The notes along the shape drag, one every grid step (96 without a grid), as one undo step.
    void writeShapeNotes();
    // True when the tool took the press.
    bool toolPress(RollPoint at, const EditNote* note, HeldKeys keys = {});
    void toolDragUpdate(RollPoint at, HeldKeys keys = {});
    void eraseAt(RollPoint at);
    void moveKeyNotes(int pitch);
    NoteEdge loopEdgeAt(RollPoint at) const;
    bool inLoopStrip(RollPoint at) const;
    std::int64_t loopNudgeStep(bool alt, bool shift) const;
    std::int64_t rulerSnap(double x, bool alt, bool shift) const;
    void pinchStep();

    RollTool m_tool = RollTool::select;
    DrawForm m_drawForm = DrawForm::normal;
    bool m_touchInput = false;
    std::optional<std::int64_t> m_loopStart;
    std::optional<std::int64_t> m_loopEnd;
    bool m_loopOn = true;
    std::optional<RollPoint> m_hoverPosition;
    std::optional<std::pair<NoteId, bool>> m_hoverHandle;
    std::map<int, RollPoint> m_touchPointers;
    bool m_pinching = false;
    std::optional<double> m_pinchDistance;
    DragPhase m_dragPhase = DragPhase::none;
    std::optional<RollPoint> m_pressPoint;
    std::optional<RollPoint> m_dragPoint;
    RulerMode m_rulerMode = RulerMode::none;
    bool m_dragStarted = false;
    KeyPicker m_keyPicker;
    std::map<NoteId, std::tuple<std::int64_t, int, std::int64_t>> dragOriginals; // start, pitch, length
    std::map<NoteId, int> velocityOriginals;
    std::optional<RollPoint> laneAnchor;
    bool laneStepPushed = false;
    std::optional<std::int64_t> rulerAnchor;
    std::int64_t rulerOriginTick = 0;
    std::optional<std::pair<std::int64_t, std::int64_t>> rulerLoopAtStart;
    bool copyDrag = false;
    std::optional<NoteId> anchorNote;
    std::optional<NoteId> drawnNote;
    double drawPressY = 0;
    std::int64_t lastPaintedTick = -2;
    bool eraseUndoPushed = false;
    EditorHost& m_host;
    ClipDocument& m_document;
    RollViewport& m_viewport;
    EditorTransport& m_transport;
};

} // namespace brovane::midi_editor

// Pointer gestures on the piano roll without a display: two-finger pinch, resize handles, the double-click note,
// the rubber band, painting the velocity lane, the drum-row operations and the ruler's cursor and loop gestures.
#include "app/midi_editor/tests/midi_editor_fixture.h"

#include <gtest/gtest.h>

namespace brovane::midi_editor::test {
namespace {

using formats::ClipNote;

TEST(MidiEditorPinch, ZoomsPastThresholdsInCappedStepsWithTwoFingersOnly)
{
    ClipPage page;
    MidiEditorState& s = page.state;
    const double zoom = s.viewport().pixelsPerTick();
    // 20 px apart: below the 24 px threshold, nothing until they are far enough apart.
    s.gestures().gridPointerDown(1, PointerKind::touch, {100, 50});
    s.gestures().gridPointerDown(2, PointerKind::touch, {120, 50});
    EXPECT_TRUE(s.gestures().pinching());
    s.gestures().gridPointerMove(2, {122, 50});
    EXPECT_EQ(s.viewport().pixelsPerTick(), zoom);
    s.gestures().gridPointerMove(2, {200, 50});
    EXPECT_EQ(s.viewport().pixelsPerTick(), zoom);
    EXPECT_EQ(s.gestures().pinchDistance(), 100);
    // 1 % waits and adds up; 2.5 % zooms by that much.
    s.gestures().gridPointerMove(2, {201, 50});
    EXPECT_EQ(s.viewport().pixelsPerTick(), zoom);
    EXPECT_EQ(s.gestures().pinchDistance(), 100);
    s.gestures().gridPointerMove(2, {202.5, 50});
    EXPECT_DOUBLE_EQ(s.viewport().pixelsPerTick(), zoom * 1.025);
    // One big spread is capped at 1.25, and the fingers' stored x follow the zoom.
    const double before = s.viewport().pixelsPerTick();
    s.gestures().gridPointerMove(2, {100 + 2 * s.gestures().pinchDistance().value(), 50});
    EXPECT_DOUBLE_EQ(s.viewport().pixelsPerTick(), before * 1.25);
    s.gestures().gridPointerUp(2, PointerKind::touch);
    EXPECT_FALSE(s.gestures().pinching());
    EXPECT_FALSE(s.gestures().pinchDistance());

    // A stylus sets the touch tolerances but never pinches with a finger.
    ClipPage other;
    other.state.gestures().gridPointerDown(1, PointerKind::stylus, {10, 10});
    EXPECT_TRUE(other.state.gestures().touchInput());
    other.state.gestures().gridPointerDown(2, PointerKind::touch, {300, 10});
    EXPECT_FALSE(other.state.gestures().pinching());
}

TEST(MidiEditorPinch, SecondFingerEndsTheRunningBand)
{
    ClipPage page(1536, {{0, 96, 127}});
    MidiEditorState& s = page.state;
    s.gestures().pressNoteGrid({-5, -5});
    s.gestures().dragUpdate({30, 6});
    ASSERT_EQ(s.gestures().dragPhase(), DragPhase::band);
    s.gestures().gridPointerDown(1, PointerKind::touch, {100, 50});
    s.gestures().gridPointerDown(2, PointerKind::touch, {200, 50});
    EXPECT_EQ(s.gestures().dragPhase(), DragPhase::none);
    EXPECT_EQ(s.selection().size(), 1u);
}

TEST(MidiEditorHover, HandlesAreAThirdOfASmallNoteAndNoneWhenReadOnly)
{
    ClipPage page(1536, {{1000, 100, 60}, {0, 1000, 62}});
    MidiEditorState& s = page.state;
    const double y = s.viewport().rowTop(60) + 2;
    // 100 ticks at 0.12 are 12 px: handles 4 px wide.
    struct Case {
        double x;
        NoteEdge edge;
    };
    for (const Case& c : {Case{120.5, NoteEdge::left}, Case{124.5, NoteEdge::none}, Case{128.5, NoteEdge::right},
                          Case{123.5, NoteEdge::left}, Case{131.9, NoteEdge::right}})
        EXPECT_EQ(s.gestures().edgeAt(s.document().clip()->notes[0], {c.x, y}), c.edge) << c.x;
    // The long note has 8 px handles with the mouse and 20 px by touch.
    const double y2 = s.viewport().rowTop(62) + 2;
    EXPECT_EQ(s.gestures().edgeAt(s.document().clip()->notes[1], {15, y2}), NoteEdge::none);
    s.gestures().setTouchInput(true);
    EXPECT_EQ(s.gestures().edgeAt(s.document().clip()->notes[1], {15, y2}), NoteEdge::left);
    s.gestures().setTouchInput(false);

    EXPECT_TRUE(s.gestures().updateHoverHandle({129, y}));
    EXPECT_EQ(s.gestures().hoverHandle(), std::pair(s.document().clip()->notes[0].id, true));
    EXPECT_FALSE(s.gestures().updateHoverHandle({129.5, y}));
    EXPECT_TRUE(s.gestures().hoverExit());
    EXPECT_FALSE(s.gestures().hoverHandle());

    Pa4xWorkspace set;
    MidiEditorPage params = set.page(0, 2);
    params.fixedStyle = editorStyle().item();
    MidiEditorState readOnly(params);
    ASSERT_TRUE(readOnly.document().clip() && !readOnly.document().clip()->notes.empty());
    const EditNote& n = readOnly.document().clip()->notes[0];
    EXPECT_FALSE(
        readOnly.gestures().updateHoverHandle({static_cast<double>(n.end()) * readOnly.viewport().pixelsPerTick() - 1,
                                               readOnly.viewport().rowTop(n.pitch) + 2}));
    readOnly.gestures().addNoteAt({500, readOnly.viewport().rowTop(60) + 1});
    readOnly.gestures().paintVelocities({0, 0}, true, 38);
    EXPECT_EQ(readOnly.document().clip()->value(), MidiEditorState(params).document().clip()->value());
}

TEST(MidiEditorGrid, DoubleClickAddsASnappedNoteAndTheBandSelects)
{
    ClipPage page(1536, {{0, 96, 60}});
    MidiEditorState& s = page.state;
    s.viewport().setSnapMode(SnapMode::grid);
    s.gestures().addNoteAt({0.12 * 1420, s.viewport().rowTop(64) + 1});
    ASSERT_EQ(s.document().clip()->notes.size(), 2u);
    EXPECT_EQ(page.values()[1], (ClipNote{1440, 96, 64}));
    EXPECT_EQ(s.selection(), std::set{s.document().clip()->notes[1].id});
    // On a note nothing is added.
    s.gestures().addNoteAt({1, s.viewport().rowTop(60) + 1});
    EXPECT_EQ(s.document().clip()->notes.size(), 2u);

    s.setSelection({});
    for (const auto& [corner, selected] : {std::pair{RollPoint{2, 2}, 0u}, std::pair{RollPoint{500, 2000}, 2u}}) {
        const RollPoint press{0, s.viewport().rowTop(64)};
        s.gestures().pressNoteGrid(press);
        ASSERT_EQ(s.gestures().dragPhase(), DragPhase::band);
        s.gestures().dragUpdate({press.x + corner.x, press.y + corner.y});
        s.gestures().finishDrag();
        EXPECT_EQ(s.selection().size(), selected);
        EXPECT_EQ(s.gestures().dragPhase(), DragPhase::none);
    }
}

TEST(MidiEditorVelocityLane, EdgesGiveTheRangeAndOneDragIsOneStep)
{
    ClipPage page(1536, {{0, 96, 60, 50}, {200, 96, 62, 50}, {1000, 96, 64, 50}});
    MidiEditorState& s = page.state;
    s.gestures().paintVelocities({0, 38}, true, 38);
    EXPECT_EQ(page.values()[0].velocity, 1);
    s.gestures().paintVelocities({200 * 0.12, 0}, false, 38);
    EXPECT_EQ(page.values()[1].velocity, 127);
    // Too far from any note start: nothing.
    s.gestures().paintVelocities({600 * 0.12, 0}, false, 38);
    EXPECT_EQ(page.values()[2].velocity, 50);
    s.gestures().endVelocityLaneDrag();
    EXPECT_EQ(s.document().history().undoCount(), 1u);
    // With a selection, a selected note paints every selected note.
    s.setSelection({s.document().clip()->notes[0].id, s.document().clip()->notes[2].id});
    s.gestures().paintVelocities({1000 * 0.12, 19}, true, 38);
    EXPECT_EQ(page.values()[0].velocity, 64);
    EXPECT_EQ(page.values()[2].velocity, 64);
    EXPECT_EQ(page.values()[1].velocity, 127);
    EXPECT_EQ(s.document().history().undoCount(), 2u);
}

TEST(MidiEditorDrumRows, DeleteMoveAndForgetRows)
{
    ClipPage page(1536, {{0, 96, 38}, {96, 96, 36}, {192, 96, 38}});
    MidiEditorState& s = page.state;
    s.viewport().setKnownDrumPitches({36, 38});
    s.setSelection({s.document().clip()->notes[0].id});
    s.gestures().movePitchNotes(38, 40);
    EXPECT_EQ(page.values()[2].pitch, 40);
    EXPECT_EQ(s.viewport().knownDrumPitches(), (std::set<int>{36, 40}));
    s.gestures().deletePitchNotes(40);
    EXPECT_EQ(page.values(), (std::vector<ClipNote>{{96, 96, 36}}));
    EXPECT_TRUE(s.selection().empty());
    s.gestures().deletePitchNotes(50); // no such notes: no step
    EXPECT_EQ(s.document().history().undoCount(), 2u);
    s.gestures().forgetDrumRow(36);
    EXPECT_EQ(s.viewport().knownDrumPitches(), (std::set<int>{40}));
}

TEST(MidiEditorRuler, CursorTapsLoopDragsAndWheelNudges)
{
    ClipPage page(3072);
    MidiEditorState& s = page.state;
    const double ppt = s.viewport().pixelsPerTick();
    // Below the strip a tap sets the snapped cursor.
    s.gestures().rulerTapDown({1000 * ppt, 25});
    EXPECT_EQ(s.transport().cursorTick(), 960);
    // A drag in the strip that moves less than one step makes no loop; further, it does.
    s.gestures().rulerDragStart({96 * ppt, 5}, false, false);
    s.gestures().rulerDragUpdate({120 * ppt, 5}, false, false);
    EXPECT_FALSE(s.gestures().hasLoop());
    s.gestures().rulerDragUpdate({400 * ppt, 5}, false, false);
    s.gestures().rulerDragEnd();
    ASSERT_TRUE(s.gestures().hasLoop());
    EXPECT_EQ(*s.gestures().loopStart(), 96);
    EXPECT_EQ(*s.gestures().loopEnd(), 384);
    // Dragging the whole loop by whole steps, and an edge that cannot pass the other.
    s.gestures().rulerDragStart({200 * ppt, 5}, false, false);
    EXPECT_EQ(s.gestures().rulerMode(), RulerMode::wholeLoop);
    s.gestures().rulerDragUpdate({400 * ppt, 5}, false, false);
    s.gestures().rulerDragEnd();
    EXPECT_EQ(*s.gestures().loopStart(), 288);
    EXPECT_EQ(*s.gestures().loopEnd(), 576);
    s.gestures().rulerDragStart({288 * ppt, 5}, false, false);
    EXPECT_EQ(s.gestures().rulerMode(), RulerMode::startEdge);
    s.gestures().rulerDragUpdate({2000 * ppt, 5}, false, false);
    s.gestures().rulerDragEnd();
    EXPECT_EQ(*s.gestures().loopStart(), 575);
    // Alt with the wheel moves an edge one tick; the start never reaches the end.
    s.gestures().rulerWheel({576 * ppt, 5}, 0, 120, true, false);
    EXPECT_EQ(*s.gestures().loopEnd(), 577);
    for (int turn = 0; turn < 2; ++turn)
        s.gestures().rulerWheel({575 * ppt, 5}, 0, 120, true, false);
    EXPECT_EQ(*s.gestures().loopStart(), 576);
    s.gestures().setLoopRange(288, s.gestures().loopEnd());
    // A tap in the strip outside the loop does nothing; inside it removes the loop.
    s.gestures().rulerTapUp({1500 * ppt, 5});
    EXPECT_TRUE(s.gestures().hasLoop());
    s.gestures().rulerTapUp({400 * ppt, 5});
    EXPECT_FALSE(s.gestures().hasLoop());
}

} // namespace
} // namespace brovane::midi_editor::test

namespace brovane::midi_editor::test {
namespace {

TEST(MidiEditorShapes, CurvesPreviewAndNotesAlongAShape)
{
    struct Case {
        DrawForm form;
        double x;
        double value;
    };
    for (const Case& c :
         {Case{DrawForm::sine, 0.25, 0.5}, Case{DrawForm::sine, 0.5, 1}, Case{DrawForm::triangle, 0.25, 0.5},
          Case{DrawForm::square, 0.5, 1}, Case{DrawForm::square, 0.499, 0}, Case{DrawForm::parabola, 0.5, 0.25},
          Case{DrawForm::line, 0.3, 0.3}, Case{DrawForm::normal, 0.7, 0.7}})
        EXPECT_NEAR(drawFormCurve(c.form, c.x), c.value, 1e-12) << static_cast<int>(c.form) << " " << c.x;

    // A line drawn right to left over a clip whose end cuts the last note: the curve still runs from the press.
    ClipPage page(1000);
    MidiEditorState& s = page.state;
    s.viewport().setSnapMode(SnapMode::grid);
    s.gestures().setDrawForm(DrawForm::line);
    s.gestures().setTool(RollTool::draw);
    s.gestures().pressNoteGrid({960 * s.viewport().pixelsPerTick() + 1, s.viewport().rowTop(70) + 1});
    ASSERT_EQ(s.gestures().dragPhase(), DragPhase::shape);
    s.gestures().dragUpdate({1, s.viewport().rowTop(60) + 1});
    const auto preview = s.gestures().shapePreviewPoints();
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->size(), 49u);
    EXPECT_DOUBLE_EQ(preview->front().y, s.gestures().dragPoint()->y);
    EXPECT_DOUBLE_EQ(preview->back().y, s.gestures().pressPoint()->y);
    s.gestures().finishDrag();
    const auto notes = page.values();
    ASSERT_EQ(notes.size(), 11u);
    EXPECT_EQ(notes.front(), (ClipNote{0, 96, 60, 100, 64}));
    EXPECT_EQ(notes.back(), (ClipNote{960, 40, 70, 100, 64}));
    EXPECT_EQ(s.selection().size(), 11u);
    EXPECT_EQ(s.statusParams(), (shell::TextParams{{"n", "11"}}));
    EXPECT_EQ(s.document().history().undoCount(), 1u);
    EXPECT_FALSE(s.gestures().shapePreviewPoints());

    // In the velocity lane the same forms set a ramp from the drag's start.
    ClipPage lane(1536, {{0, 96, 60, 50}, {384, 96, 60, 50}, {768, 96, 60, 50}});
    lane.state.gestures().setTool(RollTool::draw);
    lane.state.gestures().setDrawForm(DrawForm::line);
    lane.state.gestures().paintVelocities({0, 38}, true, 38);
    lane.state.gestures().paintVelocities({768 * lane.state.viewport().pixelsPerTick(), 0}, false, 38);
    std::vector<int> velocities;
    for (const ClipNote& n : lane.values())
        velocities.push_back(n.velocity);
    EXPECT_EQ(velocities, (std::vector<int>{1, 64, 127}));
    EXPECT_EQ(lane.state.document().history().undoCount(), 1u);
}

} // namespace
} // namespace brovane::midi_editor::test

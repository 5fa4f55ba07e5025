// The editor's parts made on their own, wired to each other and to a small host of the test instead of the whole
// editor: the gestures move and resize notes of the document by the viewport's geometry, the quantize controls
// write through the document's undo, and the document's undo tells the host and the quantize controls.
#include "app/midi_editor/clip_document.h"
#include "app/midi_editor/editor_host.h"
#include "app/midi_editor/editor_transport.h"
#include "app/midi_editor/quantize_controls.h"
#include "app/midi_editor/roll_gestures.h"
#include "app/midi_editor/roll_viewport.h"
#include "app/midi_editor/tests/midi_editor_fixture.h"

#include <gtest/gtest.h>

namespace brovane::midi_editor::test {
namespace {

using formats::ClipNote;

// Keeps what the parts tell their editor.
class RecordingHost final : public EditorHost {
  public:
    explicit RecordingHost(MidiEditorPage page) : m_page(std::move(page)) {}

    const MidiEditorPage& hostPage() const override { return m_page; }
    const MidiEditorServices& hostServices() const override { return m_services; }
    std::set<NoteId>& selectedNotes() override { return selection; }
    void changed() override { ++changes; }
    void playheadMoved() override { ++changes; }
    void setStatus(std::string source, shell::TextParams) override { statuses.push_back(std::move(source)); }
    void setStatusFromError(const std::exception& e) override { statuses.emplace_back(e.what()); }
    bool closed() const override { return false; }
    std::weak_ptr<bool> aliveToken() const override { return m_alive; }
    void setPastePlace(std::int64_t tick, std::optional<int> key) override { pastePlace = {tick, key}; }
    std::optional<int> pasteKeyPlace() const override { return pastePlace.second; }
    bool clipboardEmpty() const override { return true; }
    bool runNoteOperation(const std::string& id) override
    {
        operations.push_back(id);
        return true;
    }
    void setNoteDragRunning(bool running) override { noteDragRunning = running; }
    void endVelocityGesture() override {}

    std::set<NoteId> selection;
    int changes = 0;
    std::vector<std::string> statuses;
    std::vector<std::string> operations;
    std::pair<std::int64_t, std::optional<int>> pastePlace{-1, std::nullopt};
    bool noteDragRunning = false;

  private:
    MidiEditorPage m_page;
    MidiEditorServices m_services;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The five parts over a melodic track of the fixture's style, holding a clip made here; half a pixel per tick.
struct EditorParts {
    Pa4xWorkspace set;
    RecordingHost host{set.page(0, 2)};
    ClipDocument document{host, viewport, quantize, transport};
    RollViewport viewport{host, document, gestures};
    QuantizeControls quantize{host, document, viewport};
    RollGestures gestures{host, document, viewport, transport};
    EditorTransport transport{host, document, viewport, gestures};

    explicit EditorParts(std::vector<ClipNote> notes, SnapMode snap = SnapMode::off)
    {
        document.startAt(0, 0, 2);
        EditClip clip;
        clip.length = 1536;
        for (const ClipNote& n : notes)
            clip.notes.push_back(EditNote::from(n));
        document.replaceClip(std::move(clip), document.editedPattern());
        viewport.setPixelsPerTick(0.5);
        viewport.setSnapMode(snap);
    }
    RollPoint at(double tick, int pitch) const { return {tick * 0.5, viewport.rowTop(pitch) + 2}; }
    void drag(RollPoint from, double dx, double dy)
    {
        gestures.pressNoteGrid(from);
        gestures.dragUpdate({from.x + dx, from.y + dy});
        gestures.finishDrag();
    }
    const EditNote& note(std::size_t i) const { return document.clip()->notes.at(i); }
};

TEST(MidiEditorPartsAlone, GesturesMoveAndResizeTheDocumentsNotesByTheViewport)
{
    // A move by 100 px and one row up: 200 ticks later and a semitone higher, as one undo step of the document, the
    // note selected in the host and the paste place where the press was.
    {
        EditorParts parts({{0, 192, 60, 100, 64}, {768, 96, 64, 100, 64}});
        parts.drag(parts.at(96, 60), 100, -parts.viewport.rowHeight());
        EXPECT_EQ(parts.note(0).start, 200);
        EXPECT_EQ(parts.note(0).pitch, 61);
        EXPECT_EQ(parts.note(0).length, 192);
        EXPECT_EQ(parts.note(1).start, 768); // not selected, not moved
        EXPECT_EQ(parts.document.history().undoCount(), 1u);
        EXPECT_TRUE(parts.document.hasUnappliedChanges());
        EXPECT_EQ(parts.host.selection, std::set{parts.note(0).id});
        EXPECT_EQ(parts.host.pastePlace.first, 96);
        EXPECT_EQ(parts.host.pastePlace.second, 60);
        EXPECT_FALSE(parts.host.noteDragRunning);
        EXPECT_GT(parts.host.changes, 0);
    }
    // A drag that comes back to where it started leaves no undo step.
    {
        EditorParts parts({{0, 192, 60, 100, 64}});
        parts.gestures.pressNoteGrid(parts.at(96, 60));
        parts.gestures.dragUpdate({parts.at(96, 60).x + 40, parts.at(96, 60).y});
        parts.gestures.dragUpdate(parts.at(96, 60));
        parts.gestures.finishDrag();
        EXPECT_EQ(parts.note(0).start, 0);
        EXPECT_FALSE(parts.document.history().canUndo());
    }
    // The right edge takes the viewport's grid snap, and stops at the clip's end.
    struct Case {
        double dx;
        std::int64_t length;
    };
    for (const Case& c : {Case{50, 288}, Case{-40, 96}, Case{4000, 1536}}) {
        EditorParts parts({{0, 192, 60, 100, 64}}, SnapMode::grid);
        parts.drag(parts.at(190, 60), c.dx, 0);
        EXPECT_EQ(parts.gestures.dragPhase(), DragPhase::none) << c.dx;
        EXPECT_EQ(parts.note(0).start, 0) << c.dx;
        EXPECT_EQ(parts.note(0).length, c.length) << c.dx;
    }
}

TEST(MidiEditorPartsAlone, RollMenuHandsNoteOperationsToTheHostAndKeepsLoopsItself)
{
    EditorParts parts({{0, 192, 60, 100, 64}, {1000, 96, 62, 100, 64}});
    // The menu on a note selects it, and its paste entry waits for a clipboard.
    const std::vector<RollMenuEntry> entries = parts.gestures.prepareContextMenu(parts.at(1010, 62));
    EXPECT_EQ(parts.host.selection, std::set{parts.note(1).id});
    const auto paste =
        std::find_if(entries.begin(), entries.end(), [](const RollMenuEntry& e) { return e.value == "paste"; });
    ASSERT_NE(paste, entries.end());
    EXPECT_FALSE(paste->enabled);
    for (const std::string id : {"copy", "duplicate", "undo"})
        parts.gestures.chooseContextMenuEntry(id);
    EXPECT_EQ(parts.host.operations, (std::vector<std::string>{"copy", "duplicate", "undo"}));
    // The loop around the selection is the gestures' own: out to whole bars, and no note operation.
    parts.gestures.chooseContextMenuEntry("loopSel");
    EXPECT_EQ(parts.gestures.loopStart(), 0);
    EXPECT_EQ(parts.gestures.loopEnd(), 1536);
    EXPECT_EQ(parts.host.operations.size(), 3u);
}

TEST(MidiEditorPartsAlone, QuantizeWritesThroughTheDocumentAndUndoForgetsIt)
{
    EditorParts parts({{10, 96, 60, 100, 64}, {200, 96, 62, 100, 64}});
    parts.viewport.setGridTicks(96);
    parts.quantize.applyQuantize();
    EXPECT_EQ(parts.note(0).start, 0);
    EXPECT_EQ(parts.note(1).start, 192);
    EXPECT_TRUE(parts.quantize.quantizeOn());
    EXPECT_EQ(parts.document.history().undoCount(), 1u);
    parts.quantize.quantizeOff();
    EXPECT_EQ(parts.note(0).start, 10);
    EXPECT_EQ(parts.note(1).start, 200);
    EXPECT_FALSE(parts.quantize.quantizeOn());

    // The document's undo takes the clip back, empties the host's selection and the quantize can no longer be
    // taken off.
    parts.quantize.applyQuantize();
    parts.host.selection = {parts.note(0).id};
    ASSERT_TRUE(parts.document.undo());
    EXPECT_TRUE(parts.host.selection.empty());
    EXPECT_FALSE(parts.quantize.quantizeOn());
    EXPECT_TRUE(parts.quantize.originalPositions().empty());
}

TEST(MidiEditorPartsAlone, ViewportHitsAndSnapsFollowTheDocumentAndTheGestures)
{
    EditorParts parts({{0, 192, 60, 100, 64}, {384, 96, 60, 100, 64}});
    // Rows and hits: the pitch under a row's top is that row's; a note is hit inside its rectangle only.
    for (int pitch : {0, 60, 127})
        EXPECT_EQ(parts.viewport.pitchAt(parts.viewport.rowTop(pitch) + 1), pitch);
    ASSERT_NE(parts.viewport.noteAt(50, parts.viewport.rowTop(60) + 1), nullptr);
    EXPECT_EQ(parts.viewport.noteAt(50, parts.viewport.rowTop(60) + 1)->id, parts.note(0).id);
    EXPECT_EQ(parts.viewport.noteAt(150, parts.viewport.rowTop(60) + 1), nullptr);
    // Snapping to notes catches the edges of other notes, but not of the notes the gestures drag.
    parts.viewport.setGridTicks(96);
    parts.viewport.setSnapMode(SnapMode::events);
    EXPECT_EQ(parts.viewport.snapTick(388), 384);
    EXPECT_EQ(parts.viewport.snapTick(200), 192);
    parts.gestures.pressNoteGrid(parts.at(430, 60));
    ASSERT_EQ(parts.gestures.dragPhase(), DragPhase::move);
    EXPECT_EQ(parts.viewport.snapTick(388), 388);
    EXPECT_EQ(parts.viewport.snapTick(200), 192);
    parts.gestures.finishDrag();
}

} // namespace
} // namespace brovane::midi_editor::test

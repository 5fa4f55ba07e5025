// What the editor lends the chord pads window: its meter and grid, the span of the selected notes, a cursor kept
// inside the clip, and the pad keys while the window holds them.
#include "app/chord_pads/pads_panel.h"
#include "app/midi_editor/tests/midi_editor_fixture.h"

#include <gtest/gtest.h>

namespace brovane::midi_editor::test {
namespace {

TEST(ChordPadsHost, LendsMeterSelectionCursorAndPadKeys)
{
    ClipPage page(3072, {{96, 192, 60, 100, 64}, {400, 500, 64, 90, 64}, {1000, 96, 67, 90, 64}});
    MidiEditorState& state = page.state;
    ASSERT_TRUE(state.transport().canOpenChordPads());
    state.document().changeMeter(7, 8);
    state.viewport().setGridTicks(48);
    state.setSelection({state.document().clip()->notes[0].id, state.document().clip()->notes[1].id});
    auto host = state.transport().chordPadsHost();
    EXPECT_EQ(host.barTicks, 1344);
    EXPECT_EQ(host.beatTicks, 192);
    EXPECT_EQ(host.gridTicks, 48);
    ASSERT_TRUE(host.selectionSpan);
    EXPECT_EQ(*host.selectionSpan, (std::pair<std::int64_t, std::int64_t>{96, 900}));
    EXPECT_EQ(host.selectedNotes.size(), 2u);

    host.moveCursor(5000);
    EXPECT_EQ(host.cursorTick(), 3071);
    host.moveCursor(-3);
    EXPECT_EQ(state.transport().cursorTick(), 0);
    EXPECT_FALSE(host.undoLastWrite());
    const auto added = host.insertNotes({{2000, 192, 72, 100, 64}}, 2000, 2192, chord_pads::PadOverlap::holdFirst,
                                        chord_pads::PadFilter::off);
    EXPECT_EQ(added, (std::vector<formats::ClipNote>{{2000, 192, 72, 100, 64}}));
    EXPECT_EQ(state.document().clip()->notes.size(), 4u);
    EXPECT_TRUE(host.undoLastWrite());
    EXPECT_EQ(state.document().clip()->notes.size(), 3u);

    std::vector<int> pads;
    host.setPadHandler([&pads](int pad) { pads.push_back(pad); });
    state.transport().handleMidiInput({0x90, 40, 100});
    state.transport().handleMidiInput({0x90, 52, 100});
    EXPECT_EQ(pads, (std::vector<int>{4}));
    host.setPadHandler({});
    EXPECT_FALSE(state.transport().hasPadKeyHandler());

    state.setSelection({});
    EXPECT_FALSE(state.transport().chordPadsHost().selectionSpan);
}

TEST(ChordPadsHost, NoPadsOnADrumTrack)
{
    Pa4xWorkspace set;
    MidiEditorState drums(set.page(0, 0));
    ASSERT_TRUE(drums.document().clip());
    ASSERT_TRUE(drums.document().isDrumTrack());
    EXPECT_FALSE(drums.transport().canOpenChordPads());
    MidiEditorState empty(set.page(0, 2));
    empty.document().replaceClip(std::nullopt, std::nullopt);
    EXPECT_FALSE(empty.transport().canOpenChordPads());
}

} // namespace
} // namespace brovane::midi_editor::test

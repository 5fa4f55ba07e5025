// Drag editing on the note grid without a display: select, move, resize, copy and the Alt velocity drag, the
// pencil, paint, eraser, scissors and glue; the right-click and drum-row menus, the key picker's answers, the drum
// names of a USER kit and the auditioning of keys.
#include "app/devices/midi_outputs.h"
#include "app/devices/tests/recording_midi_system.h"
#include "app/merge/resource_index.h"
#include "app/midi_editor/tests/midi_editor_fixture.h"
#include "app/shell/text_helpers.h"
#include "testing/drum_kit_table.h"
#include "testing/korf_builder.h"
#include "testing/manual_ui_thread.h"
#include "testing/merge_resource_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::midi_editor::test {
namespace {

using formats::ClipNote;

// Half a pixel per tick: one pixel is two ticks.
struct DragPage : ClipPage {
    explicit DragPage(std::vector<ClipNote> notes, std::int64_t length = 1536) : ClipPage(length, std::move(notes))
    {
        state.viewport().setPixelsPerTick(0.5);
        state.viewport().setSnapMode(SnapMode::off);
    }
    RollPoint at(double tick, int pitch) const
    {
        return {tick * state.viewport().pixelsPerTick(), state.viewport().rowTop(pitch) + 2};
    }
    void selectAll() { state.selectAll(); }
    // A press, moves by the given pixels from it, and the release.
    void drag(RollPoint from, std::vector<std::pair<double, double>> moves, HeldKeys keys = {})
    {
        state.gestures().pressNoteGrid(from, keys);
        for (const auto& [dx, dy] : moves)
            state.gestures().dragUpdate({from.x + dx, from.y + dy}, keys);
        state.gestures().finishDrag();
    }
};

TEST(MidiEditorDrag, PressWithoutMovementKeepsTheSelectionAndLeavesNoStep)
{
    DragPage page({{0, 192, 60}, {384, 192, 62}});
    MidiEditorState& s = page.state;
    page.selectAll();
    s.gestures().pressNoteGrid(page.at(96, 60));
    EXPECT_EQ(s.gestures().dragPhase(), DragPhase::move);
    EXPECT_EQ(s.document().history().undoCount(), 1u);
    s.gestures().finishDrag();
    EXPECT_TRUE(!s.document().history().canUndo());
    EXPECT_EQ(s.selection().size(), 2u);
    // Shift or Ctrl on a selected note deselects it and starts nothing.
    for (const HeldKeys keys : {HeldKeys{true, false, false}, HeldKeys{false, true, false}}) {
        page.selectAll();
        s.gestures().pressNoteGrid(page.at(96, 60), keys);
        EXPECT_EQ(s.gestures().dragPhase(), DragPhase::none);
        EXPECT_EQ(s.selection(), std::set{s.document().clip()->notes[1].id});
        EXPECT_TRUE(!s.document().history().canUndo());
    }
    // A press on empty space starts a band and, without a modifier, empties the selection.
    s.gestures().pressNoteGrid(page.at(1000, 70));
    EXPECT_EQ(s.gestures().dragPhase(), DragPhase::band);
    EXPECT_TRUE(s.selection().empty());
    EXPECT_EQ(s.pasteKey(), 70);
    EXPECT_EQ(s.pastePosition(), 1000);
}

TEST(MidiEditorDrag, MovesPastFourPixelsByTheSnapAndStopsAsAGroup)
{
    struct Case {
        SnapMode snap;
        bool alt;
        std::int64_t expected;
    };
    // A note at 10 dragged by 100 ticks: relative snapping keeps its 10 ticks off the grid, Alt turns it off, grid
    // snapping puts the note on the grid.
    for (const Case& c : {Case{SnapMode::relative, false, 106}, Case{SnapMode::relative, true, 110},
                          Case{SnapMode::grid, false, 96}, Case{SnapMode::off, false, 110}}) {
        DragPage page({{10, 96, 60}});
        page.state.viewport().setSnapMode(c.snap);
        page.drag(page.at(40, 60), {{50, 0}}, {false, false, c.alt});
        EXPECT_EQ(page.values()[0].start, c.expected) << static_cast<int>(c.snap) << c.alt;
        EXPECT_EQ(page.state.document().history().undoCount(), 1u);
    }
    // 3 px does nothing; 4 px starts the move.
    DragPage page({{0, 192, 60}});
    MidiEditorState& s = page.state;
    const RollPoint press = page.at(96, 60);
    s.gestures().pressNoteGrid(press);
    s.gestures().dragUpdate({press.x + 3, press.y});
    EXPECT_FALSE(s.gestures().dragStarted());
    EXPECT_EQ(page.values()[0].start, 0);
    s.gestures().dragUpdate({press.x + 4, press.y});
    EXPECT_TRUE(s.gestures().dragStarted());
    EXPECT_EQ(page.values()[0].start, 8);
    // Moved back to where it was: the release leaves no step.
    s.gestures().dragUpdate(press);
    s.gestures().finishDrag();
    EXPECT_TRUE(!s.document().history().canUndo());

    // A group whose lowest note is at pitch 2 goes down 2 rows of the 5 asked, and stops at the clip's start.
    DragPage group({{100, 96, 2}, {300, 96, 10}});
    group.selectAll();
    group.drag(group.at(320, 10), {{-400, 5 * group.state.viewport().rowHeight()}});
    EXPECT_EQ(group.values(), (std::vector<ClipNote>{{0, 96, 0}, {200, 96, 8}}));
    // Shift keeps the larger direction only.
    DragPage shifted({{0, 96, 60}});
    shifted.drag(shifted.at(40, 60), {{40, 13}}, {true, false, false});
    EXPECT_EQ(shifted.values()[0], (ClipNote{80, 96, 60}));
}

TEST(MidiEditorDrag, AltUpwardChangesVelocitiesAndCtrlLeavesCopies)
{
    DragPage page({{0, 192, 60}, {384, 192, 62}});
    MidiEditorState& s = page.state;
    page.selectAll();
    const RollPoint press = page.at(96, 60);
    const HeldKeys alt{false, false, true};
    s.gestures().pressNoteGrid(press, alt);
    s.gestures().dragUpdate({press.x, press.y - 6}, alt);
    EXPECT_EQ(s.gestures().dragPhase(), DragPhase::velocity);
    EXPECT_EQ(page.values()[0].velocity, 100); // the switch itself changes nothing
    s.gestures().dragUpdate({press.x, press.y - 15}, alt);
    EXPECT_EQ(page.values()[0], (ClipNote{0, 192, 60, 110}));
    EXPECT_EQ(page.values()[1], (ClipNote{384, 192, 62, 110}));
    EXPECT_EQ(s.statusText(), "Velocity 110");
    // Back to the start velocities: the release takes the step back.
    s.gestures().dragUpdate({press.x + 1, press.y}, alt);
    s.gestures().finishDrag();
    EXPECT_TRUE(!s.document().history().canUndo());

    // Ctrl adds the pressed note to the selection, and the move leaves copies of every selected note behind.
    s.setSelection({s.document().clip()->notes[1].id});
    page.drag(press, {{100, 0}}, {false, true, false});
    EXPECT_EQ(page.values(), (std::vector<ClipNote>{{200, 192, 60}, {584, 192, 62}, {0, 192, 60}, {384, 192, 62}}));
    EXPECT_EQ(s.document().history().undoCount(), 1u);
}

TEST(MidiEditorDrag, ResizesFromEitherEdgeWithinTheClip)
{
    DragPage page({{192, 96, 60}});
    MidiEditorState& s = page.state;
    // The left edge pulled past the end stops one tick before it.
    page.drag(page.at(193, 60), {{200, 0}});
    EXPECT_EQ(page.values()[0], (ClipNote{287, 1, 60}));
    s.document().undo();
    // The right edge: at least one tick, at most to the clip's end.
    page.drag(page.at(287, 60), {{-300, 0}});
    EXPECT_EQ(page.values()[0], (ClipNote{192, 1, 60}));
    s.document().undo();
    page.drag(page.at(287, 60), {{2000, 0}});
    EXPECT_EQ(page.values()[0], (ClipNote{192, 1344, 60}));
}

TEST(MidiEditorDrag, SnappingToOtherNotesIgnoresTheEdgesOfTheDraggedNote)
{
    // Half a pixel per tick: the edges catch within 10 px, 20 ticks.
    struct Case {
        double pressTick; // the middle of the note moves it, its last ticks resize it
        double dx;
        ClipNote result;
    };
    for (const Case& c : std::vector<Case>{
             {96, 6, {12, 192, 60}},     // 12 ticks from its own start: it moves, not caught there
             {96, 14, {28, 192, 60}},    // each pixel counts, not 12 px steps
             {96, 494, {1000, 192, 60}}, // another note's start still catches it (988 -> 1000)
             {190, 6, {0, 204, 60}},     // its own end does not hold the resized edge
             {190, 406, {0, 1000, 60}},  // the other note's start catches the end (1004 -> 1000)
         }) {
        DragPage page({{0, 192, 60}, {1000, 200, 64}}, 3072);
        page.state.viewport().setSnapMode(SnapMode::events);
        page.state.viewport().setGridTicks(96);
        page.drag(page.at(c.pressTick, 60), {{c.dx, 0}});
        EXPECT_EQ(page.values()[0], c.result) << c.pressTick << " " << c.dx;
    }
}

TEST(MidiEditorTools, SplitCutsAtTheGridAndGlueSwallowsTheNextNoteOfTheKey)
{
    DragPage page({{0, 96, 60}, {400, 192, 60}, {50, 10, 62}});
    MidiEditorState& s = page.state;
    s.gestures().setTool(RollTool::split);
    s.viewport().setSnapMode(SnapMode::grid);
    // The cut snaps to an end of the 0..96 note: nothing is cut, no step is left.
    s.gestures().pressNoteGrid(page.at(50, 60));
    EXPECT_EQ(s.statusText(), "Prerja bie në skaj të notës. Zgjidh një grilë më të imët.");
    EXPECT_TRUE(!s.document().history().canUndo());
    // Near the middle of 400..592 the cut lands on 480.
    s.gestures().pressNoteGrid(page.at(490, 60));
    EXPECT_EQ(s.statusText(), "1 nota u prenë.");
    EXPECT_EQ(page.values()[1], (ClipNote{400, 80, 60}));
    EXPECT_EQ(page.values()[3], (ClipNote{480, 112, 60}));
    EXPECT_EQ(s.document().history().undoCount(), 1u);

    s.gestures().setTool(RollTool::glue);
    s.selectAll();
    s.gestures().pressNoteGrid(page.at(10, 60)); // the gap to 400 is filled
    EXPECT_EQ(s.statusText(), "Notat u ngjitën.");
    EXPECT_EQ(page.values()[0], (ClipNote{0, 480, 60}));
    EXPECT_EQ(s.document().clip()->notes.size(), 3u);
    EXPECT_EQ(s.selection().size(), 3u);
    s.gestures().pressNoteGrid(page.at(52, 62)); // the last note of its key
    EXPECT_EQ(s.statusText(), "S'ka notë tjetër në këtë tast për ta ngjitur.");
    EXPECT_EQ(s.document().history().undoCount(), 2u);
    // A press on empty space with either tool does nothing and starts no band.
    s.gestures().pressNoteGrid(page.at(1400, 40));
    EXPECT_EQ(s.gestures().dragPhase(), DragPhase::none);
    EXPECT_EQ(s.document().history().undoCount(), 2u);
}

TEST(MidiEditorTools, PencilDrawsPaintsAndTheEraserMakesOneStep)
{
    DragPage page({});
    MidiEditorState& s = page.state;
    s.gestures().setTool(RollTool::draw);
    s.viewport().setSnapMode(SnapMode::grid);
    // One note: the drag sets its end, and 16 px upward give velocity 100 + 10 / 1.5.
    const RollPoint press = page.at(10, 60);
    page.drag(press, {{4 * 96 * 0.5, 0}, {4 * 96 * 0.5, -16}});
    EXPECT_EQ(page.values(), (std::vector<ClipNote>{{0, 384, 60, 107}}));
    EXPECT_EQ(s.document().history().undoCount(), 1u);
    // Paint: one note in every further cell the drag enters, all in the press's step.
    s.gestures().setDrawForm(DrawForm::paint);
    const RollPoint paint = page.at(10, 64);
    page.drag(paint, {{20, 0}, {48, 0}, {60, 0}, {100, 0}, {150, 0}});
    std::vector<std::int64_t> starts;
    for (const ClipNote& n : page.values())
        if (n.pitch == 64)
            starts.push_back(n.start);
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 96, 192, 288}));
    EXPECT_EQ(s.document().history().undoCount(), 2u);
    EXPECT_EQ(s.selection().size(), 4u);
    // The eraser: a gesture over three notes is one step, over nothing none.
    s.gestures().setTool(RollTool::erase);
    page.drag(page.at(5, 64), {{48, 0}, {96, 0}});
    EXPECT_EQ(s.document().clip()->notes.size(), 2u);
    EXPECT_EQ(s.document().history().undoCount(), 3u);
    page.drag(page.at(1400, 30), {{10, 0}});
    EXPECT_EQ(s.document().history().undoCount(), 3u);
}

TEST(MidiEditorTools, ReadOnlySourcesSelectButNeverEdit)
{
    Pa4xWorkspace set;
    MidiEditorPage params = set.page(0, 2);
    params.fixedStyle = editorStyle().item();
    MidiEditorState s(params);
    ASSERT_TRUE(s.document().isReadOnly() && s.document().clip() && !s.document().clip()->notes.empty());
    const formats::NoteClip before = s.document().clip()->value();
    const EditNote& n = s.document().clip()->notes[0];
    const RollPoint on{static_cast<double>(n.start) * s.viewport().pixelsPerTick() + 2,
                       s.viewport().rowTop(n.pitch) + 2};
    for (const RollTool tool : {RollTool::draw, RollTool::erase, RollTool::split, RollTool::glue, RollTool::select}) {
        s.gestures().setTool(tool);
        s.gestures().pressNoteGrid(on);
        s.gestures().dragUpdate({on.x + 40, on.y - 40});
        s.gestures().finishDrag();
        s.gestures().pressNoteGrid({1, s.viewport().rowTop(20)});
        s.gestures().dragUpdate({60, s.viewport().rowTop(20)});
        s.gestures().finishDrag();
    }
    EXPECT_EQ(s.document().clip()->value(), before);
    EXPECT_TRUE(!s.document().history().canUndo());
    s.gestures().pressNoteGrid(on);
    EXPECT_EQ(s.selection(), std::set{s.document().clip()->notes[0].id});
    // The menu keeps copying, looping and selecting.
    for (const RollMenuEntry& e : s.gestures().prepareContextMenu(on)) {
        const bool allowed = e.value.empty() || e.value == "tool_select" || e.value == "copy" || e.value == "loopSel" ||
                             e.value == "all";
        EXPECT_EQ(e.enabled, allowed) << e.value;
    }
    EXPECT_TRUE(s.gestures().drumRowMenu(0).empty());
}

TEST(MidiEditorMenu, RightClickSelectsTheNoteAndItsEntriesActOnIt)
{
    DragPage page({{0, 96, 60}, {400, 96, 62}});
    MidiEditorState& s = page.state;
    s.setSelection({s.document().clip()->notes[0].id});
    const std::vector<RollMenuEntry> entries = s.gestures().prepareContextMenu(page.at(420, 62));
    EXPECT_EQ(s.selection(), std::set{s.document().clip()->notes[1].id});
    const auto entry = [&](const std::string& value) {
        return *std::ranges::find(entries, value, &RollMenuEntry::value);
    };
    EXPECT_TRUE(entry("tool_select").checked);
    EXPECT_FALSE(entry("paste").enabled); // nothing copied yet
    EXPECT_EQ(entry("pasteKey").params, (shell::TextParams{{"k", "D4"}}));
    EXPECT_EQ(std::ranges::count(entries, "loopOff", &RollMenuEntry::value), 0);
    s.gestures().chooseContextMenuEntry("copy");
    EXPECT_EQ(s.clipboard(), (std::vector<ClipNote>{{0, 96, 62}}));
    s.gestures().chooseContextMenuEntry("delete");
    EXPECT_EQ(page.values(), (std::vector<ClipNote>{{0, 96, 60}}));
    s.gestures().chooseContextMenuEntry("undo");
    EXPECT_EQ(s.document().clip()->notes.size(), 2u);
    s.gestures().chooseContextMenuEntry("tool_glue");
    EXPECT_EQ(s.gestures().tool(), RollTool::glue);
    // A loop around the selection, out to whole bars, then its entry to remove it.
    s.setSelection({s.document().clip()->notes[1].id});
    s.gestures().chooseContextMenuEntry("loopSel");
    EXPECT_EQ(s.gestures().loopStart(), 0);
    EXPECT_EQ(s.gestures().loopEnd(), 1536);
    EXPECT_EQ(s.statusText(), "Loop 1.1 – 2.1: kjo pjesë përsëritet gjatë luajtjes.");
    EXPECT_EQ(std::ranges::count(s.gestures().prepareContextMenu(page.at(1000, 30)), "loopOff", &RollMenuEntry::value),
              1);
    // Answered after the page closed: nothing.
    s.setSelection({});
    s.close();
    s.gestures().chooseContextMenuEntry("all");
    EXPECT_TRUE(s.selection().empty());
}

struct DrumPage {
    Pa4xWorkspace set;
    MidiEditorState state{set.page(0, 0)}; // DRUM: keys 36 and 38
};

TEST(MidiEditorDrumMap, RowMenuMovesClearsAndHidesKeys)
{
    DrumPage page;
    MidiEditorState& s = page.state;
    ASSERT_TRUE(s.document().isDrumTrack() && s.document().clip());
    s.viewport().rebuildDrumRows();
    ASSERT_TRUE(s.viewport().drumRows());
    EXPECT_EQ(s.viewport().drumLabel(38), "D2  Snare");
    EXPECT_EQ(s.viewport().drumLabel(20), "G#0");
    const double y38 = s.viewport().rowTop(38) + 2;
    const auto enabled = [&](double y) {
        std::map<std::string, bool> out;
        for (const RollMenuEntry& e : s.gestures().drumRowMenu(y))
            out[e.value] = e.enabled;
        return out;
    };
    EXPECT_EQ(enabled(y38), (std::map<std::string, bool>{{"move", true}, {"clear", true}, {"hide", false}}));
    // The key picker answers 38 (the same key: nothing, no step), then 40.
    std::vector<std::string> titles;
    std::vector<std::function<void(std::optional<int>)>> answers;
    s.gestures().setKeyPicker([&](const std::string& title, std::function<void(std::optional<int>)> answer) {
        titles.push_back(title);
        answers.push_back(std::move(answer));
    });
    s.gestures().chooseDrumRowEntry(38, "move");
    answers.back()(38);
    EXPECT_TRUE(!s.document().history().canUndo());
    s.gestures().chooseDrumRowEntry(38, "move");
    answers.back()(40);
    EXPECT_EQ(titles, (std::vector<std::string>{"Zhvendos notat te tasti", "Zhvendos notat te tasti"}));
    EXPECT_EQ(s.document().history().undoCount(), 1u);
    EXPECT_EQ(std::ranges::count(s.document().clip()->notes, 40, &EditNote::pitch), 1);
    s.viewport().setAllDrumKeys(false);
    s.viewport().rebuildDrumRows();
    EXPECT_FALSE(s.viewport().drumRowOf().contains(38));
    EXPECT_TRUE(s.viewport().drumRowOf().contains(40));
    // Clearing a key's notes enables hiding its row.
    const double y40 = s.viewport().rowTop(40) + 2;
    s.gestures().chooseDrumRowEntry(40, "clear");
    EXPECT_TRUE(enabled(y40).at("hide"));
    s.gestures().chooseDrumRowEntry(40, "hide");
    EXPECT_FALSE(s.viewport().knownDrumPitches().contains(40));
    // A key added to the map gets its row; a picker answered after the page closed does nothing.
    s.gestures().addDrumMapKey();
    EXPECT_EQ(titles.back(), "Shto një tast te Drum Map");
    answers.back()(50);
    EXPECT_TRUE(s.viewport().drumRowOf().contains(50));
    s.gestures().addDrumMapKey();
    s.close();
    answers.back()(51);
    EXPECT_FALSE(s.viewport().knownDrumPitches().contains(51));
}

// A USER Drum Kit whose key 36 plays the fixture's drum sample and key 38 a factory sample, in a bank of the given
// number and file.
merge::ResourceIndexPtr kitIndex(std::uint8_t bank, const std::string& file, bool withTable = true)
{
    testing::ResourceSetSpec spec;
    spec.resources = testing::sampleFixtureResources(testing::ResourceLayout::Pa4X);
    testing::FileTree files = testing::resourceSetFiles(spec);
    formats::ByteVector kit = withTable ? testing::drumKitTable(20, 20, {}) : formats::ByteVector(64, 0);
    if (withTable) {
        const auto layout = *formats::findDrumKitLayout(kit);
        const auto& id = spec.resources.drumSamples[0].id;
        std::copy(id.begin(), id.end(), kit.begin() + static_cast<std::ptrdiff_t>(layout.keys[36][0].idOffset));
    }
    testing::KorfBankBuilder kits(testing::KorfBankBuilder::Form::Long);
    kits.add(testing::KorfRecordFields{"Kit", 4, bank, 0, 0x10, 0}, 0x1005, kit, true);
    files["SOUND/" + file] = kits.build();
    merge::ResourceIndexBuilder builder;
    merge::ResourceIndexOptions options;
    for (const auto& [path, bytes] : files) {
        builder.addFile(path, formats::SharedBytes(bytes));
        options.files[path] = formats::SharedBytes(bytes);
    }
    return builder.build(std::move(options));
}

std::optional<formats::SoundAddress> kitAddress(const merge::ResourceIndex& index)
{
    for (const auto& [address, sound] : index.userSoundsByAddress())
        if (sound->name() == "Kit")
            return address;
    return std::nullopt;
}

TEST(MidiEditorDrumNames, AUserKitNamesItsKeysByItsDrumSamples)
{
    const merge::ResourceIndexPtr kit = kitIndex(11, "USERDK01.PCG");
    const std::optional<formats::SoundAddress> address = kitAddress(*kit);
    ASSERT_TRUE(address);
    const std::string sample = testing::sampleFixtureResources(testing::ResourceLayout::Pa4X).drumSamples[0].name;
    // A missing index is skipped; the first index holding the kit answers.
    const auto names = drumKitKeyNames({nullptr, kit}, address);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->kitName, "Kit");
    EXPECT_EQ(names->keys, (std::map<int, std::string>{{36, shell::trimmed(sample)}}));
    // A kit file of another bank counts by its USERDK name; neither: no names.
    const merge::ResourceIndexPtr named = kitIndex(9, "USERDK02.PCG");
    ASSERT_TRUE(kitAddress(*named));
    EXPECT_TRUE(drumKitKeyNames({named}, kitAddress(*named)));
    const merge::ResourceIndexPtr plain = kitIndex(9, "USER02.PCG");
    ASSERT_TRUE(kitAddress(*plain));
    EXPECT_FALSE(drumKitKeyNames({plain}, kitAddress(*plain)));
    EXPECT_FALSE(drumKitKeyNames({kit}, std::nullopt));
    // Without a layer table: the kit's name alone.
    const merge::ResourceIndexPtr bare = kitIndex(11, "USERDK01.PCG", false);
    EXPECT_EQ(drumKitKeyNames({bare}, kitAddress(*bare)), (DrumKitNames{{}, "Kit"}));
}

TEST(MidiEditorDrumNames, TheKeyboardMadeKitOfTheCorpusNamesItsKeys)
{
    const std::filesystem::path folder =
        std::filesystem::path(BROVANE_CORPUS_DIR) / "korg-pa" / "sounds" / "pa600" / "dk_with9samples.SET";
    if (!std::filesystem::exists(folder))
        GTEST_SKIP() << "the corpus is not here";
    testing::ScratchFolder scratch;
    merge::MergeWorkspace workspace(scratch / "sesioni.json", false);
    const auto ticket = workspace.openSetA(formats::readSetDocument(folder));
    workspace.finishIndexA(ticket, workspace.loadResourceIndex(*workspace.setA().document));
    const merge::ResourceIndexPtr index = workspace.setA().index;
    ASSERT_TRUE(index);
    std::optional<formats::SoundAddress> address;
    for (const auto& [at, sound] : index->userSoundsByAddress())
        if (sound->isUserDrumKit())
            address = at;
    ASSERT_TRUE(address);
    const auto names = drumKitKeyNames({index}, address);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->kitName, index->userSoundsByAddress().at(*address)->name());
    EXPECT_FALSE(names->kitName.empty());
    // Its layers call the drum samples of the set's multisample file (the keyboard's shorter row layout): the keys
    // that play one are named by it, and every name is that of a drum sample the file lists.
    EXPECT_FALSE(names->keys.empty());
    for (const auto& [key, name] : names->keys) {
        EXPECT_GE(key, 0);
        EXPECT_LE(key, 127);
        EXPECT_FALSE(name.empty()) << key;
    }
}

TEST(MidiEditorKeyAudition, AKeySoundsOnceFor220MillisecondsOnTheTracksChannel)
{
    devices::test::RecordingMidiSystem system;
    system.outputs = {{"Port A"}};
    testing::ManualUiThread ui;
    devices::MidiOutputs outputs(
        devices::MidiOutputs::Options{&system, &ui, [] { return std::optional<std::string>(); }});
    Pa4xWorkspace set;
    MidiEditorServices services;
    services.uiThread = &ui;
    services.midiOutputs = &outputs;
    MidiEditorState s(set.page(0, 2), services);
    const auto notes = [&] {
        std::vector<std::string> out;
        for (const std::string& call : system.calls)
            if (call.starts_with("short ") && (call.ends_with("90") || call.ends_with("80")))
                out.push_back(call.substr(6));
        return out;
    };
    s.transport().auditionKey(60, 90);
    s.transport().auditionKey(60, 90); // the same pitch again: once
    EXPECT_EQ(notes(), (std::vector<std::string>{"005a3c90"}));
    ui.advance(std::chrono::milliseconds(219));
    EXPECT_EQ(notes().size(), 1u);
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(notes(), (std::vector<std::string>{"005a3c90", "00403c80"}));
    // A tap on the key column always sounds, even the same key.
    s.gestures().tapKeyColumn(s.viewport().rowTop(60) + 1);
    EXPECT_EQ(notes().back(), "00643c90");
}

} // namespace
} // namespace brovane::midi_editor::test

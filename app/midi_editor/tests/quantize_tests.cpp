// The editor's quantize: the note-length table, the settings record and its stored form, moving notes toward a grid
// with swing, tuplets, strength, ranges, roughness, lengths and controllers, and the editor's memory of where the
// notes were, its undo steps and its presets.
#include "app/midi_editor/quantize.h"
#include "app/midi_editor/tests/midi_editor_fixture.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::midi_editor::test {
namespace {

using formats::ClipNote;

// Ticks count 1536 to a whole note. A triplet is two thirds of the plain length and a dotted note
// one and a half: for the eighth of 192 that is 128 and 288. A length outside the table is
// labelled with a dash.
TEST(MidiEditorQuantizeSettings, LengthLabelsAndWhereSwingApplies)
{
    ASSERT_EQ(noteLengthTable().size(), 24u);
    EXPECT_EQ(noteLengthTable()[0].ticks, 1536);
    EXPECT_EQ(noteLengthTable()[8].ticks, 1024);
    EXPECT_EQ(noteLengthTable()[23].ticks, 18);
    EXPECT_EQ(noteLengthLabel(96), "1/16");
    EXPECT_EQ(noteLengthLabel(128), "1/8 Triplet");
    EXPECT_EQ(noteLengthLabel(288), "1/8 Dotted");
    EXPECT_EQ(noteLengthLabel(100), "—");

    struct Case {
        int grid;
        int tuplet;
        bool applies;
    };
    // Swing is refused for triplet and dotted grids and for a tuplet on a plain grid. A grid of
    // 100 is in no table row and still takes swing.
    for (const Case& c : {Case{192, 1, true}, Case{12, 1, true}, Case{128, 1, false}, Case{288, 1, false},
                          Case{100, 1, true}, Case{192, 3, false}}) {
        QuantizeSettings s;
        s.grid = c.grid;
        s.tuplet = c.tuplet;
        EXPECT_EQ(s.swingApplies(), c.applies) << c.grid << " / " << c.tuplet;
    }

    QuantizeSettings five;
    five.grid = 384;
    five.tuplet = 5;
    five.swing = 1.0; // no swing with a tuplet
    // Lines are rounded from the exact multiples of 384 / 5 = 76.8, so 230.4 gives 230. Adding up
    // a rounded 77 would give 231. The end itself, 384, is not a line.
    EXPECT_EQ(five.gridPositions(384), (std::vector<std::int64_t>{0, 77, 154, 230, 307}));
    QuantizeSettings swung;
    swung.grid = 192;
    swung.swing = 1.0;
    // Full swing moves the odd lines later by a third of the grid, 64 ticks: 192 becomes 256 and
    // 576 becomes 640. The even lines stay.
    EXPECT_EQ(swung.gridPositions(768), (std::vector<std::int64_t>{0, 256, 384, 640}));
    QuantizeSettings none;
    // A grid of 1 means no grid, so there are no lines at all.
    none.grid = 1;
    EXPECT_TRUE(none.gridPositions(768).empty());
}

TEST(MidiEditorQuantizeSettings, StoredFormReadsBackAndRefusesOtherTypes)
{
    // The values go in by position, so this line depends on the order of the fields: strength
    // comes before swing.
    QuantizeSettings s{192, 3, 0.5, 0.25, 10, 5, 2, true, true};
    const shell::Json json = s.toJson();
    EXPECT_EQ(json.dump(), R"({"grid":192,"tuplet":3,"strength":0.5,"swing":0.25,"catch":10,"safe":5,"rough":2,)"
                           R"("lengths":true,"cc":true})");
    EXPECT_EQ(QuantizeSettings::fromJson(json), s);
    // Missing keys take their defaults, so an empty object reads as the default settings.
    EXPECT_EQ(QuantizeSettings::fromJson(shell::Json::object()), QuantizeSettings{});
    // An integer is a real too.
    EXPECT_EQ(QuantizeSettings::fromJson(shell::Json::parse(R"({"strength":1})"))->strength, 1.0);
    // One wrong value refuses the whole record instead of falling back to a default. The list has
    // text and a fraction for an integer, a number and null for a switch, an array for the object,
    // and 1e300, which no integer type holds.
    for (const char* bad : {R"({"grid":"96"})", R"({"grid":96.5})", R"({"strength":"x"})", R"({"lengths":1})",
                            R"({"cc":null})", R"([1,2])", R"({"rough":1e300})"})
        EXPECT_FALSE(QuantizeSettings::fromJson(shell::Json::parse(bad))) << bad;
}

// start and length are what the note should have afterwards. counted says whether quantizeNotes()
// should report it as changed.
struct MoveCase {
    const char* what;
    QuantizeSettings settings;
    ClipNote before;
    std::int64_t start;
    std::int64_t length;
    bool counted;
};

// Builds default settings with the given grid, then lets the caller change them, so a case names
// just what it tests.
QuantizeSettings with(int grid, auto change)
{
    QuantizeSettings s;
    s.grid = grid;
    change(s);
    return s;
}

TEST(MidiEditorQuantize, MovesEachNoteByTheRules)
{
    const auto plain = [](QuantizeSettings&) {};
    // Both ranges include their border: 106 is 10 from the line at 96, so a catch of 10 takes it
    // and a safe range of 10 leaves it, while 107 goes the other way. Half strength covers half
    // the way, from 100 to 98. Lengths go to the nearest whole grid but at least one: 40 gives 96,
    // 143 gives 96 and 150 gives 192. The clip's end is the limit: 1530 would go to 1536 and stops
    // at 1535 with length 1.
    const std::vector<MoveCase> cases = {
        {"odd line swung", with(192, [](auto& s) { s.swing = 1.0; }), {190, 50}, 256, 50, true},
        {"even line not swung", with(192, [](auto& s) { s.swing = 1.0; }), {380, 50}, 384, 50, true},
        {"triplet grid ignores swing", with(128, [](auto& s) { s.swing = 1.0; }), {130, 50}, 128, 50, true},
        {"tuplet ignores swing", with(384, [](auto& s) { s.tuplet = 3, s.swing = 1.0; }), {130, 50}, 128, 50, true},
        {"tuplet 5", with(384, [](auto& s) { s.tuplet = 5; }), {235, 50}, 230, 50, true},
        {"halfway goes later", with(96, plain), {48, 50}, 96, 50, true},
        {"strength half", with(96, [](auto& s) { s.strength = 0.5; }), {100, 50}, 98, 50, true},
        {"strength nothing", with(96, [](auto& s) { s.strength = 0.0; }), {100, 50}, 100, 50, false},
        {"outside catch", with(96, [](auto& s) { s.catchRange = 10; }), {107, 50}, 107, 50, false},
        {"inside catch", with(96, [](auto& s) { s.catchRange = 10; }), {106, 50}, 96, 50, true},
        {"inside safe", with(96, [](auto& s) { s.safeRange = 10; }), {106, 50}, 106, 50, false},
        {"outside safe", with(96, [](auto& s) { s.safeRange = 10; }), {107, 50}, 96, 50, true},
        {"length up to a grid", with(96, [](auto& s) { s.lengths = true; }), {0, 40}, 0, 96, true},
        {"length rounds up", with(96, [](auto& s) { s.lengths = true; }), {0, 150}, 0, 192, true},
        {"length rounds down", with(96, [](auto& s) { s.lengths = true; }), {0, 143}, 0, 96, true},
        {"length ends in the clip",
         with(96, [](auto& s) { s.lengths = true, s.strength = 0; }),
         {1526, 96},
         1526,
         10,
         true},
        {"start stays in the clip", with(96, plain), {1530, 6}, 1535, 1, true},
        {"no grid", with(1, plain), {100, 50}, 100, 50, false},
    };
    for (const MoveCase& c : cases) {
        ClipPage page(1536, {c.before});
        // None of the cases asks for roughness, so the seed has no part in their results.
        std::mt19937_64 rough(1);
        const int count =
            page.state.document().quantizeNotes({page.state.document().clip()->notes[0].id}, c.settings, rough);
        // The count is of notes that changed, not of notes handed in. A changed length is enough,
        // as in the case that keeps its start at 1526.
        EXPECT_EQ(count, c.counted ? 1 : 0) << c.what;
        EXPECT_EQ(page.values()[0].start, c.start) << c.what;
        EXPECT_EQ(page.values()[0].length, c.length) << c.what;
    }
}

TEST(MidiEditorQuantize, ControllersMoveWithTheFirstNoteHoldingThem)
{
    // A note's end is not part of it: 95 + 105 = 200, so the first note holds ticks up to 199 and
    // the event at 200 belongs to the second, which runs to 397. The starts go from 95 and 98 to
    // 96, the default grid's line.
    ClipPage page(1536, {{95, 105}, {98, 300}, {576, 40}});
    reshapeClip(page.state.document(), [](EditClip& clip) {
        clip.events = {testing::styleControl(100, 7, 1), testing::styleControl(200, 7, 2),
                       testing::styleControl(390, 7, 3), testing::styleControl(590, 7, 4)};
    });
    QuantizeSettings s;
    s.controllers = true;
    std::vector<NoteId> ids;
    for (const EditNote& n : page.state.document().clip()->notes)
        ids.push_back(n.id);
    std::mt19937_64 rough(1);
    EXPECT_EQ(page.state.document().quantizeNotes(ids, s, rough), 2);
    std::vector<std::int64_t> ticks;
    for (const auto& e : page.state.document().clip()->events)
        ticks.push_back(e.tick);
    // 100 lies in both moved notes and follows the first (+1); 200 ends the first and follows the second (−2); the
    // note at 576 did not move.
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{101, 198, 388, 590}));

    // Listed the other way round (and with a note that is gone), the later note is the first to hold 100.
    ClipPage reversed(1536, {{95, 105}, {98, 300}});
    reshapeClip(reversed.state.document(), [](EditClip& clip) { clip.events = {testing::styleControl(100, 7, 1)}; });
    // The order of the ids decides, not the order in the clip, so the event takes the later note's
    // -2: 100 becomes 98. The unknown id is passed over and not counted.
    EXPECT_EQ(reversed.state.document().quantizeNotes({reversed.state.document().clip()->notes[1].id, newNoteId(),
                                                       reversed.state.document().clip()->notes[0].id},
                                                      s, rough),
              2);
    EXPECT_EQ(reversed.state.document().clip()->events[0].tick, 98);

    s.controllers = false;
    // The first note is put back to 95 so that it has a way to go again. With controllers off the
    // event inside it stays at 101 and does not follow to 102.
    page.state.document().changeNote(ids[0], [](EditNote& n) { n.start = 95; });
    EXPECT_EQ(page.state.document().quantizeNotes({ids[0]}, s, rough), 1);
    EXPECT_EQ(page.state.document().clip()->events[0].tick, 101);
}

TEST(MidiEditorQuantize, RoughOffsetsStayInRangeAndFollowTheSeed)
{
    // The notes lie exactly on the grid, so whatever offset remains is the roughness. They start
    // at 96 and end well before 8192, which keeps the clip's limits from cutting an offset.
    std::vector<ClipNote> notes;
    for (int i = 0; i < 40; ++i)
        notes.push_back({96 * (i + 1), 10});
    QuantizeSettings s;
    s.rough = 5;
    const auto run = [&](std::uint64_t seed) {
        ClipPage page(8192, notes);
        std::vector<NoteId> ids;
        for (const EditNote& n : page.state.document().clip()->notes)
            ids.push_back(n.id);
        std::mt19937_64 rough(seed);
        page.state.document().quantizeNotes(ids, s, rough);
        // The number of offsets gathered so far tells which note is next, and so which line it
        // came from: 96 for the first, 192 for the second.
        std::vector<std::int64_t> offsets;
        for (const EditNote& n : page.state.document().clip()->notes)
            offsets.push_back(n.start - 96 * static_cast<std::int64_t>(offsets.size() + 1));
        return offsets;
    };
    const auto first = run(7);
    EXPECT_EQ(run(7), first);
    EXPECT_NE(run(8), first);
    EXPECT_TRUE(std::ranges::all_of(first, [](std::int64_t o) { return o >= -5 && o <= 5; }));
    // The range check alone would also pass if nothing had moved, so more than half of the 40
    // notes must be off their lines.
    EXPECT_GT(std::ranges::count_if(first, [](std::int64_t o) { return o != 0; }), 20);
}

std::int64_t startOf(const ClipPage& page, std::size_t i)
{
    return page.state.document().clip()->notes[i].start;
}

// A hard run measures from the remembered place: 100 goes to 98 however often it is repeated. A
// soft run measures from where the note is now, so 98 goes on to 97. Switching off brings back 100
// in both modes.
TEST(MidiEditorQuantizeMemory, HardRunsStartFromThePlayedPlaceAndSoftRunsPileUp)
{
    for (bool soft : {false, true}) {
        ClipPage page(1536, {{100, 50}});
        page.state.quantizeControls().setSoftQuantize(soft);
        page.state.quantizeControls().changeQuantizeSetting([](QuantizeSettings& q) { q.strength = 0.5; });
        page.state.quantizeControls().applyQuantize();
        EXPECT_EQ(startOf(page, 0), 98);
        page.state.quantizeControls().applyQuantize();
        EXPECT_EQ(startOf(page, 0), soft ? 97 : 98) << soft;
        // While quantize is ON a changed setting runs at once, with no further applyQuantize().
        page.state.quantizeControls().changeQuantizeSetting([](QuantizeSettings& s) { s.strength = 1.0; });
        EXPECT_EQ(startOf(page, 0), 96);
        page.state.quantizeControls().quantizeOff();
        EXPECT_EQ(startOf(page, 0), 100);
        EXPECT_FALSE(page.state.quantizeControls().quantizeOn());
    }
}

TEST(MidiEditorQuantizeMemory, DraggedNoteIsQuantizedFromItsNewPlaceAndDeletedNotesAreSkipped)
{
    ClipPage page(1536, {{100, 50}, {300, 50}, {500, 50}});
    page.state.quantizeControls().applyQuantize();
    EXPECT_EQ(page.state.statusSource(), "Quantize ON: {n} nota në grilën {g}.");
    EXPECT_EQ(page.state.statusParams(), (shell::TextParams{{"n", "3"}, {"g", "1/16"}}));
    const std::vector<EditNote>& notes = page.state.document().clip()->notes;
    // A place given by hand becomes the new starting point. At half strength the note goes from
    // 200 toward 192 and stops at 196. The untouched one still counts from 300, not from 288, and
    // gives 294.
    page.state.document().changeNote(notes.front().id, [](EditNote& n) { n.start = 200; }); // dragged
    page.state.document().removeNotes({notes.back().id});                                   // deleted
    page.state.quantizeControls().changeQuantizeSetting([](QuantizeSettings& s) { s.strength = 0.5; });
    EXPECT_EQ(startOf(page, 0), 196);
    EXPECT_EQ(startOf(page, 1), 294);
    page.state.quantizeControls().quantizeOff();
    // The deleted note is left out of the count, and the dragged one returns to 200, not to its
    // first place at 100.
    EXPECT_EQ(page.state.statusParams(), (shell::TextParams{{"n", "2"}}));
    EXPECT_EQ(startOf(page, 0), 200);
    EXPECT_EQ(startOf(page, 1), 300);
}

TEST(MidiEditorQuantizeMemory, UndoStepsAndRefusals)
{
    ClipPage page(1536, {{96, 50}, {300, 50}});
    // Nothing to move while OFF: the grid message and no undo step.
    page.state.setSelection({page.state.document().clip()->notes[0].id});
    page.state.quantizeControls().applyQuantize();
    EXPECT_TRUE(!page.state.document().history().canUndo());
    EXPECT_FALSE(page.state.quantizeControls().quantizeOn());
    EXPECT_EQ(page.state.statusParams(), (shell::TextParams{{"g", "1/16"}}));

    // Without a selection the command takes the whole page, and the note at 300 now goes to 288.
    page.state.setSelection({});
    page.state.quantizeControls().applyQuantize();
    EXPECT_EQ(page.state.document().history().undoCount(), 1u);
    EXPECT_EQ(startOf(page, 1), 288);
    // Setting changes while ON re-run without new steps; ON again with nothing to move is a step with 0.
    page.state.quantizeControls().changeQuantizeSetting([](QuantizeSettings& s) { s.grid = 192; });
    EXPECT_EQ(startOf(page, 1), 384);
    EXPECT_EQ(page.state.document().history().undoCount(), 1u);
    EXPECT_FALSE(page.state.quantizeControls().quantizePresetName());
    page.state.quantizeControls().setSoftQuantize(true);
    // A soft run starts from the present places, which already lie on the grid of 192. Nothing
    // moves, yet a second step is made, unlike the first attempt above while quantize was OFF.
    page.state.quantizeControls().applyQuantize();
    EXPECT_EQ(page.state.document().history().undoCount(), 2u);
    EXPECT_EQ(page.state.statusParams(), (shell::TextParams{{"n", "0"}, {"g", "1/8"}}));

    // An undo puts the old notes back as new notes: nothing is remembered of them.
    ASSERT_TRUE(page.state.document().undo());
    EXPECT_FALSE(page.state.quantizeControls().quantizeOn());
    EXPECT_TRUE(page.state.quantizeControls().originalPositions().empty());

    // OFF with nothing remembered puts nothing back and leaves no step.
    const auto stepsBeforeOff = page.state.document().history().undoCount();
    page.state.quantizeControls().quantizeOff();
    EXPECT_EQ(page.state.document().history().undoCount(), stepsBeforeOff);
    EXPECT_EQ(page.state.statusParams(), (shell::TextParams{{"n", "0"}}));

    // Without a grid the commands answer and nothing moves.
    page.state.quantizeControls().changeQuantizeSetting([](QuantizeSettings& s) { s.grid = 1; });
    const auto before = page.values();
    const auto steps = page.state.document().history().undoCount();
    // The two commands refuse with different messages, so both are checked.
    page.state.quantizeControls().quantizeCommand();
    EXPECT_EQ(page.state.statusSource(), "Zgjidh një grilë (për shembull 1/16) dhe shtyp përsëri Q.");
    page.state.quantizeControls().toggleQuantize();
    EXPECT_EQ(page.state.statusSource(), "Zgjidh një grilë për Quantize.");
    EXPECT_EQ(page.values(), before);
    EXPECT_EQ(page.state.document().history().undoCount(), steps);
}

TEST(MidiEditorQuantizeMemory, ReadOnlyPageMovesNothing)
{
    Pa4xWorkspace set;
    MidiEditorPage params = set.page(0, 2);
    params.fixedStyle = editorStyle().item();
    MidiEditorState state(params);
    ASSERT_TRUE(state.document().clip());
    state.document().addNote(EditNote::from({101, 50, 60, 100, 64}));
    // Read after addNote(), so the comparison covers the three quantize calls alone.
    const auto before = state.document().clip()->value();
    state.quantizeControls().applyQuantize();
    state.quantizeControls().requantize();
    state.quantizeControls().quantizeOff();
    EXPECT_EQ(state.document().clip()->value(), before);
    EXPECT_TRUE(!state.document().history().canUndo());
}

TEST(MidiEditorQuantizePresets, SavedTrimmedChosenDeletedAndDamagedOnesSkipped)
{
    testing::ScratchFolder scratch;
    const auto file = scratch / "cilesimet.json";
    {
        // The block closes the stream, so the file is complete before the settings are loaded from
        // it. The grid stored as text is a value that fromJson() refuses.
        std::ofstream out(file);
        out << R"({"quantPresets":{"Broken":{"grid":"96"}}})";
    }
    shell::AppSettings settings = shell::AppSettings::load(file);
    ClipPage page(1536, {}, {.settings = &settings});

    // The grid set on the viewport is the one the preset stores; the reread file below has 192.
    page.state.viewport().setGridTicks(192);
    page.state.quantizeControls().changeQuantizeSetting([](QuantizeSettings& q) { q.swing = 0.5; });
    EXPECT_FALSE(page.state.quantizeControls().saveQuantizePreset("   "));
    EXPECT_TRUE(page.state.quantizeControls().saveQuantizePreset("  Shuffle  "));
    EXPECT_EQ(page.state.quantizeControls().quantizePresetName(), "Shuffle");
    // The damaged preset is listed by name although it cannot be chosen.
    EXPECT_EQ(page.state.quantizeControls().quantizePresetNames(), (std::vector<std::string>{"Broken", "Shuffle"}));

    // Once the settings differ from the chosen preset, its name is no longer shown.
    page.state.quantizeControls().chooseQuantizeGrid(96);
    page.state.quantizeControls().changeQuantizeSetting([](QuantizeSettings& q) { q.swing = 0; });
    EXPECT_FALSE(page.state.quantizeControls().quantizePresetName());
    // A damaged and an unknown preset are refused alike, and neither touches the grid of 96.
    EXPECT_FALSE(page.state.quantizeControls().chooseQuantizePreset("Broken"));
    EXPECT_FALSE(page.state.quantizeControls().chooseQuantizePreset("Missing"));
    EXPECT_EQ(page.state.viewport().gridTicks(), 96);
    // Choosing brings back the viewport's grid along with the swing.
    EXPECT_TRUE(page.state.quantizeControls().chooseQuantizePreset("Shuffle"));
    EXPECT_EQ(page.state.viewport().gridTicks(), 192);
    EXPECT_EQ(page.state.quantizeControls().swing(), 0.5);
    EXPECT_EQ(page.state.quantizeControls().quantizePresetName(), "Shuffle");

    // The file holds the saved preset and still the damaged one, untouched.
    const shell::AppSettings reread = shell::AppSettings::load(file);
    // Read from the disk into a second object, so this shows that saving a preset also writes the
    // file.
    EXPECT_EQ(reread.get("quantPresets")["Shuffle"]["grid"], 192);
    EXPECT_EQ(reread.get("quantPresets")["Broken"]["grid"], "96");

    // Takes no name: it deletes the preset chosen at the moment, in the file as well.
    page.state.quantizeControls().deleteQuantizePreset();
    EXPECT_FALSE(page.state.quantizeControls().quantizePresetName());
    EXPECT_FALSE(shell::AppSettings::load(file).get("quantPresets").contains("Shuffle"));

    // A page without settings has nowhere to keep presets, so even a good name is refused.
    ClipPage unsaved;
    EXPECT_FALSE(unsaved.state.quantizeControls().saveQuantizePreset("A"));
    EXPECT_TRUE(unsaved.state.quantizeControls().quantizePresetNames().empty());
}

} // namespace
} // namespace brovane::midi_editor::test

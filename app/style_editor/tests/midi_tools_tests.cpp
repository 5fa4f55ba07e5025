// The Edit tab's MIDI tools: the range of the position texts, the Pa5X clip transforms read back from the style file,
// and the Quantize switch on both models.
#include "app/formats/kst_style.h"
#include "app/shell/user_error.h"
#include "app/style_editor/measure_edit.h"
#include "app/style_editor/midi_tools.h"
#include "app/style_editor/page/midi_tool_actions.h"
#include "app/style_editor/page/style_opening.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "app/style_ops/chord_variations.h"
#include "testing/pa5x_kst_fixture.h"

#include <gtest/gtest.h>

namespace brovane::style_editor::test {
namespace {

namespace fs = std::filesystem;

// Checks the MIDI tools at three levels. First come the functions that turn position texts into
// ticks and a NoteRange. Next, the Pa5X transforms take the bytes of a style file and return new
// bytes, which clipOf, field and controlEvents read back. Last, the tests on MidiToolStateTest
// open a set, fill in the settings and run the tool through the editor state. There the result is
// read from the current style on Pa4X and from the workspace's staged files on Pa5X, so a set must
// be open and a track chosen before a tool runs.
TEST(MidiToolRange, PositionTextsAndTheLeadIn)
{
    // A position is bar.beat.tick, with bar and beat counted from 1: "2.2.10" is 1536 + 384 + 10 =
    // 1930. Missing parts mean the start, a fourth part is ignored, and text without numbers gives
    // 0. A beat past the bar runs on into the next one, so "1.5" is 4 * 384. The beat follows the
    // denominator: a 6/8 bar is 6 * 192 = 1152.
    const std::vector<std::tuple<std::string, int, int, std::int64_t>> positions = {
        {"001.01.000", 4, 4, 0},
        {"3", 4, 4, 3072},
        {"2.2.10", 4, 4, 1536 + 384 + 10},
        {"x.y.z", 4, 4, 0},
        {" 2.1.0.9 ", 4, 4, 1536},
        {"2.1.0", 6, 8, 1152},
        {"1.5", 4, 4, 4 * 384},
        {"", 3, 4, 0},
    };
    for (const auto& [text, numerator, denominator, ticks] : positions)
        EXPECT_EQ(positionTicks(text, numerator, denominator), ticks) << text;

    // The lead-in is added to the typed position, 0 + 1536, so that measure 1 means the first bar
    // of music. A blank end leaves the range open to the end of the clip.
    const NoteRange open = toolRangeOf("001.01.000", "  ", 0, 127, 4, 4, 1536);
    EXPECT_EQ(open.fromTick, 1536);
    EXPECT_EQ(open.toTick, std::nullopt);
    // Key 50 lies between 40 and 70, so it would match if the two limits were swapped into order.
    const NoteRange closed = toolRangeOf("2", "3", 70, 40, 4, 4, 0);
    EXPECT_EQ(closed.fromTick, 1536);
    EXPECT_EQ(closed.toTick, 3072);
    // Nothing is put in order: Bottom above Top matches nothing.
    EXPECT_FALSE(closed.holdsKey(50));

    // Spaces around the number are allowed, but the rest of the text must be a number: "3a" is not
    // read as 3.
    EXPECT_EQ(wholeNumber(" -12 "), -12);
    EXPECT_EQ(wholeNumber("3a"), std::nullopt);
    EXPECT_EQ(wholeNumber(""), std::nullopt);
}

// Var1: Drum and Bass clips; the Bass clip carries a volume at tick 0, a volume, a pan, a pitch bend and an
// aftertouch later, and duplicate notes.
testing::KstStyleSpec toolSpec()
{
    testing::KstStyleSpec spec;
    spec.name = "Tools";
    // Each note is tick, pitch, velocity. The pairs at 0 and 384 share tick and pitch; the first
    // pair differs in velocity and the second does not, which gives the duplicate removal both
    // cases to decide.
    formats::MidiFile bass = testing::kstClipMidi(
        {{{0, 48, 80}, {0, 48, 100}, {384, 50, 90}, {384, 50, 90}, {768, 52, 100}, {1536, 53, 100}}});
    // The second track of the clip file holds the notes. The events are appended at its end, so
    // the track has to be sorted by tick afterwards.
    formats::MidiTrack& notes = bass.tracks.at(1);
    notes.events.push_back({400, 0xB0, {7, 70}});
    notes.events.push_back({410, 0xB0, {10, 20}});
    notes.events.push_back({420, 0xE0, {0, 70}});
    notes.events.push_back({430, 0xD0, {50}});
    notes.sortStable();
    testing::KstElementSpec var1;
    var1.name = "Var1";
    // Acc1 has no MIDI at all, so every call made for all tracks also has to get past an empty
    // clip.
    var1.clips = {{"Drum.pdc", testing::kstClipMidi({{{0, 36, 100}, {384, 38, 100}}}), ""},
                  {"Bass.pdc", bass, ""},
                  {"Acc1.pdc", std::nullopt, ""}};
    spec.elements = {var1};
    return spec;
}

formats::SharedBytes toolStyle()
{
    return formats::SharedBytes(testing::kstStyleArchive(toolSpec()));
}

// Looks the clip up by name in Var1 of the given bytes. A missing clip throws, so that it cannot
// pass for one without notes.
formats::KstClip clipOf(const formats::SharedBytes& bytes, const std::string& name)
{
    for (const formats::KstClip& clip : kstStyleElement(bytes, "Var1").clips)
        if (clip.name() == name)
            return clip;
    throw std::logic_error("no clip " + name);
}

// Picks one value from each note in clip order, which lets a test compare pitches or velocities
// with a plain list.
std::vector<int> field(const formats::SharedBytes& bytes, const std::string& clip,
                       const std::function<int(const formats::ClipNote&)>& of)
{
    std::vector<int> out;
    for (const formats::ClipNote& note : clipOf(bytes, clip).notePattern().notes)
        out.push_back(of(note));
    return out;
}

// Lists controllers, aftertouch and pitch bends as the kind, with the channel masked off, and the
// first data byte. For a controller that byte is its number, so volume is {0xB0, 7}. Program
// changes are left out.
std::vector<std::pair<int, int>> controlEvents(const formats::SharedBytes& bytes, const std::string& clip)
{
    std::vector<std::pair<int, int>> out;
    for (const formats::MidiEvent& e : clipOf(bytes, clip).events())
        if ((e.status & 0xF0) == 0xB0 || (e.status & 0xF0) == 0xD0 || (e.status & 0xF0) == 0xE0)
            out.emplace_back(e.status & 0xF0, e.data.empty() ? -1 : e.data[0]);
    return out;
}

TEST(KstMidiTools, TransposeVelocityAndDeleteOnClips)
{
    const formats::SharedBytes style = toolStyle();
    const auto pitch = [](const formats::ClipNote& n) { return n.pitch; };
    const auto velocity = [](const formats::ClipNote& n) { return n.velocity; };
    // A default range has no limits: it takes in each key and tick.
    const NoteRange all;

    // All tracks: the drums stay; the Drum clip chosen by name moves.
    const formats::SharedBytes up = transposeKstNotes(style, "Var1", std::nullopt, 2, all);
    EXPECT_EQ(field(up, "Drum.pdc", pitch), (std::vector<int>{36, 38}));
    EXPECT_EQ(field(up, "Bass.pdc", pitch), (std::vector<int>{50, 50, 52, 52, 54, 55}));
    // Pitches stop at the top of the MIDI range: 36 + 100 = 136 becomes 127. An amount beyond 127
    // is refused instead of clamped, as the next check shows.
    EXPECT_EQ(field(transposeKstNotes(style, "Var1", "Drum.pdc", 100, all), "Drum.pdc", pitch),
              (std::vector<int>{127, 127}));
    EXPECT_THROW(transposeKstNotes(style, "Var1", std::nullopt, 128, all), shell::UserError);

    // A velocity change for all tracks does include the drums, unlike a transpose: 100 + 127 is
    // held at 127.
    EXPECT_EQ(field(offsetKstVelocities(style, "Var1", std::nullopt, 127, all), "Drum.pdc", velocity),
              (std::vector<int>{127, 127}));
    // The floor is 1, not 0, because a MIDI note-on with velocity 0 counts as a note-off: 80 - 127
    // = -47 becomes 1.
    EXPECT_EQ(field(offsetKstVelocities(style, "Var1", "Bass.pdc", -127, all), "Bass.pdc", velocity),
              (std::vector<int>(6, 1)));
    EXPECT_THROW(offsetKstVelocities(style, "Var1", std::nullopt, -128, all), shell::UserError);

    // Duplicates: 80 and 100 keep the 100, 90 and 90 the first.
    const formats::SharedBytes single = removeKstNotes(style, "Var1", "Bass.pdc", all, true);
    EXPECT_EQ(field(single, "Bass.pdc", velocity), (std::vector<int>{100, 90, 100, 100}));
    // Notes in a range: bar 2 on keeps the first bar's.
    NoteRange fromBar2;
    // Tick 768 is the third beat of bar 1, and the start belongs to the range: the notes at 768
    // and 1536 go, those at 0 and 384 stay.
    fromBar2.fromTick = 768;
    EXPECT_EQ(field(removeKstNotes(style, "Var1", "Bass.pdc", fromBar2, false), "Bass.pdc", pitch),
              (std::vector<int>{48, 48, 50, 50}));

    // CC 7: the volume at tick 0 stays, the later one goes, the pan stays.
    const auto before = controlEvents(style, "Bass.pdc");
    const auto cc7 = controlEvents(removeKstClipEvents(style, "Var1", "Bass.pdc", 0xB0, 7, all), "Bass.pdc");
    // One volume comes with the fixture at tick 0 and one was added at 400. Without two here, the
    // single one left afterwards would prove nothing.
    EXPECT_EQ(std::count(before.begin(), before.end(), std::pair{0xB0, 7}), 2);
    EXPECT_EQ(std::count(cc7.begin(), cc7.end(), std::pair{0xB0, 7}), 1);
    EXPECT_EQ(std::count(cc7.begin(), cc7.end(), std::pair{0xB0, 10}), 1);
    // Exactly one event is gone, so the bend and the aftertouch are still there too.
    EXPECT_EQ(cc7.size(), before.size() - 1);
    // With no data number given, each pitch bend in range goes, whatever its value.
    const auto noBend =
        controlEvents(removeKstClipEvents(style, "Var1", std::nullopt, 0xE0, std::nullopt, all), "Bass.pdc");
    EXPECT_EQ(std::count(noBend.begin(), noBend.end(), std::pair{0xE0, 0}), 0);
    EXPECT_EQ(noBend.size(), before.size() - 1);

    EXPECT_THROW(transposeKstNotes(style, "Var9", std::nullopt, 1, all), shell::UserError);
    // A clip without MIDI is passed over; nothing in range changes nothing.
    NoteRange nowhere;
    // The highest pitch in the clips is 53, so no note reaches key 120.
    nowhere.lowKey = 120;
    EXPECT_EQ(formats::SharedBytes(transposeKstNotes(style, "Var1", std::nullopt, 1, nowhere)).view().size(),
              style.view().size());
}

class MidiToolStateTest : public ::testing::Test, protected EditorFixture {
  protected:
    // Needs the page of EditorFixture. Base classes are built before members, so the temporary
    // folder exists when the style set is written into it.
    fs::path setFolder = writeStyleSet(page.folder.path());

    void openDense()
    {
        openSet(setFolder);
        // A failed ASSERT leaves only this helper, not the test that called it, and works only in
        // a function that returns void.
        ASSERT_EQ(state->body(), StyleEditorBody::pa4x);
        state->pa4xView();
        state->trackIndex = 3; // ACC1: the long note over bars 1 and 2 at 768
    }
    // Reads the track from the current style on each call, so a result taken before an edit can be
    // compared with one taken after it.
    std::vector<std::pair<std::int64_t, std::int64_t>> acc1() const
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        for (const formats::ClipNote& n : style_ops::chordVariationEditorTrack(*state->currentStyle(), 0, 0, 3).notes)
            out.emplace_back(n.start, n.length);
        return out;
    }
};

// Switching on keeps a copy of the notes, and later grid changes and switching off work from that
// copy, so rounding does not add up.
TEST_F(MidiToolStateTest, QuantizeOnThenOffPutsTheNotesBackExactly)
{
    openDense();
    const auto original = acc1();
    ASSERT_EQ(original, (std::vector<std::pair<std::int64_t, std::int64_t>>{{768, 1536}}));
    // The grid has to be set before the switch goes on, because that is when the notes are moved.
    state->settings.quantizeGrid = 1536; // whole bars
    state->midiTools().switchQuantizeOn();
    EXPECT_TRUE(state->midiTools().quantizeIsOn());
    EXPECT_EQ(state->message, "Quantize ON. Shtyp OFF për ta kthyer si ishte.");
    // 768 is exactly half of 1536, and a tie goes up to the next grid line. The length stays as it
    // was.
    EXPECT_EQ(acc1(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1536, 1536}}));

    // A grid change re-quantizes from the kept notes: 768 goes to 1024 (from 1536 it would go to 2048).
    state->midiTools().changeQuantizeSetting([](SectionSettings& s) { s.quantizeGrid = 1024; });
    EXPECT_TRUE(state->midiTools().quantizeIsOn());
    EXPECT_EQ(acc1(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1024, 1536}}));
    state->midiTools().changeQuantizeSetting([](SectionSettings& s) { s.quantizeGrid = 1536; });
    EXPECT_EQ(acc1(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1536, 1536}}));

    // Switching off writes the kept notes back as an edit of its own. That is why it has an undo
    // label and why one undo brings the quantized notes back.
    state->midiTools().switchQuantizeOff();
    EXPECT_FALSE(state->midiTools().quantizeIsOn());
    EXPECT_EQ(state->message, "Quantize OFF: notat u kthyen në vendin origjinal.");
    EXPECT_EQ(acc1(), original);
    EXPECT_EQ(workspace.undoJournal()->undoLabel(), "Quantize OFF: notat u kthyen në vendin origjinal.: \"Dense\"");
    // Undo goes back to the quantized notes.
    state->undo();
    EXPECT_EQ(acc1(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1536, 1536}}));
}

// The kept notes belong to one track in one state. Looking at another track merely hides them,
// while another edit of the same track makes them out of date.
TEST_F(MidiToolStateTest, AnotherEditOrAnotherTrackTurnsTheSwitchOff)
{
    openDense();
    state->settings.quantizeGrid = 1536;
    state->midiTools().switchQuantizeOn();
    ASSERT_TRUE(state->midiTools().quantizeIsOn());
    // Only the selection changes: track 2 reads as off, and going back to 3 finds the switch still
    // on.
    state->trackIndex = 2;
    EXPECT_FALSE(state->midiTools().quantizeIsOn());
    state->trackIndex = 3;
    EXPECT_TRUE(state->midiTools().quantizeIsOn());

    state->settings.midiTool = MidiToolKind::transpose;
    state->settings.valueText = "2";
    state->midiTools().runMidiTool();
    EXPECT_FALSE(state->midiTools().quantizeIsOn());
    const auto transposed = style_ops::chordVariationEditorTrack(*state->currentStyle(), 0, 0, 3).notes;
    // Putting the kept notes back now would wipe out the transpose, so switching off has to leave
    // the notes alone.
    state->midiTools().switchQuantizeOff();
    EXPECT_EQ(style_ops::chordVariationEditorTrack(*state->currentStyle(), 0, 0, 3).notes, transposed);

    // ON that changes nothing keeps nothing: notes already on the grid.
    state->settings.quantizeGrid = 96;
    state->trackIndex = 0;
    state->midiTools().switchQuantizeOn();
    EXPECT_FALSE(state->midiTools().quantizeIsOn());
    EXPECT_EQ(state->midiTools().preQuantize(), std::nullopt);
}

TEST_F(MidiToolStateTest, Pa4xToolsRefuseOutOfRangeAmountsAndTakeTheirDefaults)
{
    openDense();
    // Taken before the tools run: neither a refusal nor a run without effect may count as a change
    // to the workspace.
    const int revision = workspace.revision();
    state->settings.midiTool = MidiToolKind::transpose;
    // Both values lie one step outside the range, which shows that the limit is the same on either
    // side.
    for (const char* text : {"128", "-128"}) {
        state->settings.valueText = text;
        state->midiTools().runMidiTool();
        EXPECT_EQ(state->message, "Transpozimi duhet të jetë nga -127 deri në 127.") << text;
    }
    state->settings.midiTool = MidiToolKind::velocity;
    state->settings.valueText = "200";
    state->midiTools().runMidiTool();
    EXPECT_EQ(state->message, "Velocity duhet të jetë nga -127 deri në 127.");
    // Text that is no number is 0: nothing changes.
    state->settings.valueText = "abc";
    state->midiTools().runMidiTool();
    EXPECT_EQ(state->message, "Asgjë s'ndryshoi.");
    EXPECT_EQ(workspace.revision(), revision);

    // Start "3": from measure 3, so the one note of ACC1 (at 768) is out of range.
    state->settings.midiTool = MidiToolKind::remove;
    // Measure 3 starts at 2 * 1536 = 3072, past the start of the note.
    state->settings.rangeStartText = "3";
    state->midiTools().runMidiTool();
    EXPECT_EQ(state->message, "Asgjë s'ndryshoi.");
    // Back to tick 0. The kind to delete and the end of the range keep their defaults, and those
    // take in the note.
    state->settings.rangeStartText = "001.01.000";
    state->midiTools().runMidiTool();
    EXPECT_EQ(state->message, "U krye: Delete Var1. Zhbëj me butonin Undo.");
    EXPECT_TRUE(acc1().empty());
}

TEST_F(MidiToolStateTest, Pa5xToolsWorkAfterTheSetUpBarAndOnTheStagedFile)
{
    testing::KstFolderSpec spec;
    spec.styles = {kstStyle("Setup", 2, true)};
    spec.soundBanks = false;
    const fs::path folder = page.folder.path() / "Setup.KST";
    testing::writeKstFolder(folder, spec);
    // The answer must be queued before the set is opened, because opening asks the file dialog for
    // the folder.
    page.fileDialogs.answerNext(folder.string());
    state->opening().openSetForEditing();
    ASSERT_EQ(state->source, kSourceKstA);
    state->kstStyleFile = state->kstDocument()->styles.front().fileName;
    state->trackIndex = 0; // Drum.pdc: notes at the start of bars 2 and 3 (bar 1 sets up)
    ASSERT_EQ(state->midiTools().selectedKstTrackFile(), "Drum.pdc");
    // The start text is still at its default, measure 1, which gives tick 0. The set-up bar adds
    // 1536.
    const NoteRange range = state->midiTools().toolRange(4, 4);
    EXPECT_EQ(range.fromTick, 1536);

    state->settings.midiTool = MidiToolKind::velocity;
    state->settings.valueText = "-10";
    // Measure 2 gives 1536 + 1536 = 3072, and the end is not part of the range: the note at 1536
    // drops to 90, the one at 3072 keeps 100.
    state->settings.rangeEndText = "002.01.000"; // the first bar after the set-up bar only
    state->midiTools().runMidiTool();
    // The edit is staged in the workspace under the style's file name. The bytes are held here as
    // the state that switching off has to return to.
    const formats::SharedBytes staged = workspace.kstEdits().at(*state->kstStyleFile);
    std::vector<int> velocities;
    for (const formats::ClipNote& n : clipOf(staged, "Drum.pdc").notePattern().notes)
        velocities.push_back(n.velocity);
    EXPECT_EQ(velocities, (std::vector<int>{90, 100}));

    state->settings.quantizeGrid = 1536;
    state->settings.rangeEndText.clear();
    // The notes already stand on bar lines, so without swing nothing would move and the switch
    // would stay off.
    state->settings.quantizeSwing = 0.5; // odd bars move by half a bar
    state->midiTools().switchQuantizeOn();
    ASSERT_TRUE(state->midiTools().quantizeIsOn());
    state->midiTools().switchQuantizeOff();
    // The very same slice of bytes has to come back, not a newly written file with equal notes. It
    // still holds the velocity edit made before.
    EXPECT_TRUE(workspace.kstEdits().at(*state->kstStyleFile).isSameSliceAs(staged));
}

// Runs the delete tool with the kind set to any on a clip that has notes, controllers, a bend and
// aftertouch, both at tick 0 and later.
TEST_F(MidiToolStateTest, Pa5xAnyEventRemovesEveryKindInRange)
{
    testing::KstFolderSpec spec;
    spec.styles = {toolSpec()};
    spec.soundBanks = false;
    const fs::path folder = page.folder.path() / "Tools.KST";
    testing::writeKstFolder(folder, spec);
    page.fileDialogs.answerNext(folder.string());
    state->opening().openSetForEditing();
    state->kstStyleFile = state->kstDocument()->styles.front().fileName;
    state->trackIndex = 1;
    ASSERT_EQ(state->midiTools().selectedKstTrackFile(), "Bass.pdc");
    // The four events toolSpec adds at ticks 400 to 430 should go. Subtracting them leaves the
    // count of those at tick 0, whatever the fixture puts there.
    const auto atZero = controlEvents(toolStyle(), "Bass.pdc").size() - 4;
    state->settings.midiTool = MidiToolKind::remove;
    state->settings.deleteKind = style_ops::TrackCleanKind::any;
    state->midiTools().runMidiTool();
    const formats::SharedBytes staged = workspace.kstEdits().at(*state->kstStyleFile);
    // The two notes at tick 0 go as well: the exception for the start covers set-up events, not
    // notes.
    EXPECT_TRUE(clipOf(staged, "Bass.pdc").notePattern().notes.empty());
    // What stays is the set-up at tick 0: no pitch bend, no aftertouch, no later controller.
    EXPECT_EQ(controlEvents(staged, "Bass.pdc").size(), atZero);
    // The tool works on the selected track, so the two drum notes stay.
    EXPECT_EQ(clipOf(staged, "Drum.pdc").notePattern().notes.size(), 2u);
}

} // namespace
} // namespace brovane::style_editor::test

// Marked Standard MIDI Files: what export writes for both models, what a Pa5X import takes from a file, the round
// trip of a style through its own export, and the page's actions with their messages.
#include "app/formats/kst_style.h"
#include "app/formats/set_style.h"
#include "app/shell/safe_write.h"
#include "app/style_editor/marked_midi_io.h"
#include "app/style_editor/measure_edit.h"
#include "app/style_editor/page/smf_transfer.h"
#include "app/style_editor/page/style_opening.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "app/style_ops/marked_midi.h"
#include "app/style_ops/style_structure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <map>

namespace brovane::style_editor::test {
namespace {

using formats::MidiEvent;
namespace fs = std::filesystem;

// Follows marked MIDI files out of the program and back in. Small helpers build one-track files
// from events and pull markers, meta ticks and notes out of a file, so that whole exports compare
// as plain lists. The first tests call the export and import functions on fixture styles; the
// later ones drive the page's actions through queued dialog answers and check messages, revisions
// and staged edits. One of them hands the export to a Python reader, so that the writer is not
// judged by this program's own reader alone.
std::vector<std::pair<std::int64_t, std::string>> markers(const formats::MidiFile& file)
{
    std::vector<std::pair<std::int64_t, std::string>> found;
    for (const MidiEvent& e : file.tracks.at(0).events)
        if (e.isMeta() && e.metaType == 6)
            found.emplace_back(e.tick, std::string(e.data.begin(), e.data.end()));
    return found;
}

// Looks at the first track, which is enough for the exports: they are format 0 with a single
// track.
std::vector<std::int64_t> metaTicks(const formats::MidiFile& file, int type)
{
    std::vector<std::int64_t> ticks;
    for (const MidiEvent& e : file.tracks.at(0).events)
        if (e.isMeta() && e.metaType == type)
            ticks.push_back(e.tick);
    return ticks;
}

// (tick, status, key) of every note-on and note-off.
std::vector<std::tuple<std::int64_t, int, int>> notes(const formats::MidiFile& file)
{
    std::vector<std::tuple<std::int64_t, int, int>> found;
    // The mask 0xE0 drops the channel and the bit that tells note-on from note-off: 0x99 and 0x89
    // both give 0x80, while a controller's 0xB9 gives 0xA0.
    for (const MidiEvent& e : file.tracks.at(0).events)
        if ((e.status & 0xE0) == 0x80)
            found.emplace_back(e.tick, e.status, e.data.at(0));
    return found;
}

// Status 0xFF with meta type 6 is the marker event of a Standard MIDI File; its data is the bare
// text.
MidiEvent markerAt(std::int64_t tick, const std::string& text)
{
    MidiEvent e;
    e.tick = tick;
    e.status = 0xFF;
    e.metaType = 6;
    e.data.assign(text.begin(), text.end());
    return e;
}

// The channel counts from 0, so 9 is MIDI channel 10. Velocity 0 makes a real note-off with status
// 0x80, not a note-on of velocity 0.
MidiEvent noteAt(std::int64_t tick, int channel, int key, int velocity)
{
    MidiEvent e;
    e.tick = tick;
    e.status = (velocity > 0 ? 0x90 : 0x80) | channel;
    e.data = {key, velocity};
    return e;
}

formats::MidiFile fileOf(std::vector<MidiEvent> events, int division = 384)
{
    formats::MidiFile file;
    file.format = 0;
    file.division = division;
    file.tracks.emplace_back();
    file.tracks.front().events = std::move(events);
    // Tests may list their events in any order. Events on one tick keep the order in which they
    // were listed, which matters for a marker and the notes beside it.
    file.tracks.front().sortStable();
    return file;
}

TEST(MarkedMidi, NamesOfPa5xElementsAndOfTheSuggestedFile)
{
    // The name must be a known word, with a capital, followed by one digit; Break goes without
    // one. A bare "Var", "Var12" and "var1" get no marker. "End2" and "Ending2" lead to the same
    // one.
    const std::map<std::string, std::optional<std::string>> cases = {
        {"Var1", "v1cv1"},     {"Ending2", "e2cv1"},    {"End2", "e2cv1"},
        {"Break", "br"},       {"Intro3", "i3cv1"},     {"CountIn", std::nullopt},
        {"Var", std::nullopt}, {"Var12", std::nullopt}, {"var1", std::nullopt}};
    for (const auto& [name, marker] : cases)
        EXPECT_EQ(kstElementMarker(name), marker) << name;
    // The slash, the colon and both quotes each become an underscore, the space stays.
    EXPECT_EQ(smfFileName("Rock/Pop: \"Live\""), "Rock_Pop_ _Live_.mid");
}

TEST(MarkedMidi, PatternEventsRepeatAndANoteOffAtTheEndIsKept)
{
    formats::PatternData pattern;
    pattern.length = 768;
    pattern.events = {testing::styleNoteOn(0, 36, 100), testing::styleNoteOff(768, 36),
                      testing::styleMeta(0, 0x2F, {})};
    std::vector<MidiEvent> events;
    // Fills 1536 ticks from tick 100 with a pattern of 768, which makes two passes, at 100 and
    // 868. The note-off at 768 falls on the pattern's end: it lands at 868 and at 1636.
    appendPatternEvents(events, pattern, 9, 100, 1536);
    std::vector<std::pair<std::int64_t, int>> got;
    for (const MidiEvent& e : events)
        got.emplace_back(e.tick, e.status);
    // At 868 the first pass's note-off has to come before the second pass's note-on, otherwise it
    // would silence the note just started. The pattern's own end-of-track event is not copied.
    EXPECT_EQ(got, (std::vector<std::pair<std::int64_t, int>>{{100, 0x99}, {868, 0x89}, {868, 0x99}, {1636, 0x89}}));
    events.clear();
    // A pattern of length 0 would never move the repeat forward; it must add nothing.
    pattern.length = 0;
    appendPatternEvents(events, pattern, 9, 0, 1536);
    EXPECT_TRUE(events.empty());
}

TEST(MarkedMidi, Pa4xExportWritesEveryChordVariationUnderItsMarker)
{
    StyleFixture fixture = denseStyle();
    testing::FixtureElement breakElement;
    // Two chord variations of one bar each, to show that the first Break section is called "br"
    // and the second "brcv2".
    breakElement.chordVariations = {testing::FixtureChordVariation{1536, {{1, 2, 3}}},
                                    testing::FixtureChordVariation{1536, {{1, 2, 3}}}};
    fixture.elements[10] = breakElement;
    const formats::MidiFile file = markedMidiFromSetStyle(fixture.item());
    EXPECT_EQ(file.format, 0);
    EXPECT_EQ(file.division, 384);
    ASSERT_EQ(file.tracks.size(), 1U);
    // The sections follow each other without gaps: v1cv1 lasts four bars (6144 ticks), the other
    // four one bar each, so the last ends at 10752 + 1536 = 12288, where the end-of-track event
    // stands.
    EXPECT_EQ(markers(file), (std::vector<std::pair<std::int64_t, std::string>>{
                                 {0, "v1cv1"}, {6144, "v1cv2"}, {7680, "v2cv1"}, {9216, "br"}, {10752, "brcv2"}}));
    // The meter is repeated at every marker, while the tempo is written once at the start.
    EXPECT_EQ(metaTicks(file, 0x58), (std::vector<std::int64_t>{0, 6144, 7680, 9216, 10752}));
    EXPECT_EQ(metaTicks(file, 0x51), (std::vector<std::int64_t>{0}));
    EXPECT_EQ(file.tracks[0].events.back().metaType, 0x2F);
    EXPECT_EQ(file.tracks[0].events.back().tick, 12288);
    // DRUM plays pattern 1 on channel 10 (status 0x99), BASS the same pattern on channel 9.
    const auto all = notes(file);
    // Tick 1536 is bar 2 of the first section. Exactly one note-on per channel shows that the
    // track was neither left out nor written twice.
    EXPECT_EQ(std::count(all.begin(), all.end(), std::tuple<std::int64_t, int, int>{1536, 0x99, 36}), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), std::tuple<std::int64_t, int, int>{1536, 0x98, 36}), 1);

    // Both Break markers are read back.
    const style_ops::MarkedMidiImport back =
        style_ops::styleFromMarkedMidi(style_ops::clearMusic(fixture.item()), file);
    EXPECT_EQ(back.report.imported, (std::vector<std::string>{"v1cv1", "v1cv2", "v2cv1", "br", "brcv2"}));
    // The round trip: the emptied style filled from its own export exports the same notes.
    EXPECT_EQ(notes(markedMidiFromSetStyle(back.style)), all);
}

TEST(MarkedMidi, Pa5xExportLeavesOutElementsWithoutAMarker)
{
    testing::KstStyleSpec spec;
    // CountIn has no marker name. It stands between two exported elements to show that leaving it
    // out opens no gap.
    for (const char* name : {"Var1", "CountIn", "Fill1", "Break"}) {
        testing::KstElementSpec element;
        element.name = name;
        element.clips = {{"Drum.pdc", testing::kstClipMidi({{{0, 36}, {1536, 38}}}), ""}};
        spec.elements.push_back(element);
    }
    // Index 2 is Fill1, the second section of the export.
    spec.elements[2].numerator = 3;
    const formats::SharedBytes bytes(testing::kstStyleArchive(spec));
    const formats::MidiFile file = markedMidiFromKstStyle(bytes);
    // The length is taken from the element itself, as the sections are expected end to end at
    // multiples of it.
    const std::int64_t length = maxElementTrackLength(kstStyleElement(bytes, "Var1"));
    EXPECT_EQ(markers(file),
              (std::vector<std::pair<std::int64_t, std::string>>{{0, "v1cv1"}, {length, "f1cv1"}, {2 * length, "br"}}));
    // Drum on channel 10: each element's two notes.
    EXPECT_EQ(std::get<1>(notes(file).front()), 0x99);
    // Three exported elements with two notes each, and a note-on and a note-off per note: 3 * 2 *
    // 2.
    EXPECT_EQ(notes(file).size(), 12U);
    const auto ts = std::find_if(file.tracks[0].events.begin(), file.tracks[0].events.end(),
                                 [&](const MidiEvent& e) { return e.metaType == 0x58 && e.tick == length; });
    ASSERT_NE(ts, file.tracks[0].events.end());
    // The meter as MIDI stores it: numerator 3, the denominator as a power of two (2 stands for
    // 4), 24 clocks per click and 8 thirty-seconds per quarter.
    EXPECT_EQ(ts->data, (std::vector<int>{3, 2, 24, 8}));
}

// The keys 36 and 40 already in the Drum clips let a test see that an import replaces a clip's
// notes and does not add to them. Bass is there but empty, to show a track for which the file
// brings nothing.
formats::SharedBytes pa5xTarget()
{
    testing::KstStyleSpec spec;
    testing::KstElementSpec var1;
    var1.clips = {{"Drum.pdc", testing::kstClipMidi({{{0, 36}}}), ""}, {"Bass.pdc", testing::kstClipMidi({{}}), ""}};
    testing::KstElementSpec fill;
    fill.name = "Fill1";
    fill.clips = {{"Drum.pdc", testing::kstClipMidi({{{0, 40}}}), ""}};
    spec.elements = {var1, fill};
    return formats::SharedBytes(testing::kstStyleArchive(spec));
}

// A missing clip gives the same empty list as a clip without notes.
std::vector<formats::ClipNote> clipNotes(const formats::SharedBytes& bytes, const std::string& element,
                                         const std::string& clip)
{
    for (const formats::KstClip& c : kstStyleElement(bytes, element).clips)
        if (c.name() == clip)
            return c.notePattern().notes;
    return {};
}

TEST(MarkedMidi, Pa5xImportCutsSectionsAtEveryMarker)
{
    // v1cv1 over 100 bars (cut to 32); an unknown marker ends it; f1cv1 shorter than a bar. On Drum (channel 10):
    // a note whose off lies exactly on the next marker, two overlapping notes of one key, a note-on at the next
    // marker that belongs to the next section; channel 3 is ignored.
    const std::int64_t bar = 1536;
    const formats::MidiFile file = fileOf({
        markerAt(0, "v1cv1"),
        noteAt(0, 9, 36, 100),
        noteAt(96, 9, 38, 90),
        noteAt(192, 9, 38, 80),
        noteAt(288, 9, 38, 0),
        noteAt(384, 9, 38, 0),
        noteAt(10, 2, 60, 100),
        noteAt(100 * bar - 10, 9, 42, 100),
        markerAt(100 * bar, "xx"),
        noteAt(100 * bar, 9, 36, 0),
        markerAt(101 * bar, "f1cv1"),
        noteAt(101 * bar, 9, 44, 100),
        noteAt(101 * bar + 200, 9, 44, 0),
    });
    const auto [bytes, names] = importMarkedMidiIntoKst(pa5xTarget(), file);
    EXPECT_EQ(names, (std::vector<std::string>{"Var1", "Fill1"}));
    const auto var1 = clipNotes(bytes, "Var1", "Drum.pdc");
    ASSERT_EQ(var1.size(), 3U); // the note past 32 bars is left out
    EXPECT_EQ(var1[0].start, 0);
    // The note runs from 0 to bar 100, where its note-off shares the tick of the marker "xx". It
    // still closes there, and the length is then cut to the section's 32 bars, 49152 ticks.
    EXPECT_EQ(var1[0].length, 32 * bar); // its off lies at the next marker, past the cut length
    EXPECT_EQ(var1[1].start, 96);
    // Key 38 opens at 96 and 192 and closes at 288 and 384. First in, first out gives 192 ticks
    // for both; closing the latest first would give 288 and 96.
    EXPECT_EQ(var1[1].length, 192); // the first opened closes first
    EXPECT_EQ(var1[2].start, 192);
    EXPECT_EQ(var1[2].length, 192);
    const auto fill = clipNotes(bytes, "Fill1", "Drum.pdc");
    // The old note on key 40 is gone: the clip takes the section's notes in place of its own.
    ASSERT_EQ(fill.size(), 1U);
    EXPECT_EQ(fill[0].length, 200);
    for (const formats::KstClip& c : kstStyleElement(bytes, "Fill1").clips) {
        if (c.name() == "Drum.pdc") {
            // The section's last event is 200 ticks in; the clip's length is rounded up to a full
            // bar.
            EXPECT_EQ(c.notePattern().length, bar);
        }
    }
    // Bass got no notes and stays as it was.
    EXPECT_TRUE(clipNotes(bytes, "Var1", "Bass.pdc").empty());

    // No marker names an element: the same bytes.
    const formats::SharedBytes target = pa5xTarget();
    const auto [same, none] = importMarkedMidiIntoKst(target, fileOf({markerAt(0, "v9cv1"), noteAt(0, 9, 36, 90)}));
    // The very same slice comes back, not an equal copy, so nothing was encoded anew when no
    // section was taken.
    EXPECT_TRUE(same.isSameSliceAs(target));
    EXPECT_TRUE(none.empty());
}

TEST(MarkedMidi, Pa5xImportScalesOtherDivisionsToTheGrid)
{
    // Ticks are multiplied by 384 and divided by the file's division: 24 at 96 gives 96, and 301
    // at 480 gives 240.8, which is rounded to 241 and not cut to 240. A file at 384 keeps its
    // ticks.
    for (const auto& [division, tick, expected] :
         {std::tuple{96, 24, 96}, std::tuple{480, 301, 241}, std::tuple{384, 7, 7}}) {
        // The note-off follows one quarter later in the file's own division. It is the last event
        // and so sets where the section ends.
        const formats::MidiFile file =
            fileOf({markerAt(0, "v1cv1"), noteAt(tick, 9, 36, 100), noteAt(tick + division, 9, 36, 0)}, division);
        const auto result = importMarkedMidiIntoKst(pa5xTarget(), file);
        const auto got = clipNotes(result.first, "Var1", "Drum.pdc");
        ASSERT_EQ(got.size(), 1U) << division;
        EXPECT_EQ(got[0].start, expected) << division;
    }
}

class SmfActionsTest : public ::testing::Test, protected EditorFixture {};

TEST_F(SmfActionsTest, ExportAndImportOfThePa4xStyleWithTheirMessages)
{
    openSet(writeStyleSet(page.folder.path()));
    ASSERT_EQ(state->body(), StyleEditorBody::pa4x);
    // Into the open set's own folder: refused, nothing written there.
    const fs::path inside = workspace.setA().document->path.value() / "Dense.mid";
    // Each answer is used up by the next dialog, so it is queued right before the action that
    // opens one.
    page.fileDialogs.answerNext(inside.string());
    state->smf().exportSmf();
    EXPECT_EQ(state->message, "Ky vend është vetë një nga setet e hapura. Zgjidh një dosje tjetër.");
    // The refusal has to come before the write; a message alone would not prove that the set's
    // folder was left as it was.
    EXPECT_FALSE(fs::exists(inside));
    // The suggested name is the style's name with the MIDI extension.
    EXPECT_EQ(page.fileDialogs.requests().back().suggestedName, "Dense.mid");

    const fs::path target = page.folder.path() / "Dense.mid";
    page.fileDialogs.answerNext(target.string());
    state->smf().exportSmf();
    EXPECT_EQ(state->message, "U ruajt " + target.string());
    ASSERT_TRUE(fs::exists(target));

    // Not a MIDI file.
    const fs::path junk = page.folder.path() / "junk.mid";
    shell::writeFileSafely(junk, "not midi at all");
    page.fileDialogs.answerNext(junk.string());
    state->smf().importSmf();
    ASSERT_TRUE(state->message);
    // The rest of the message is the reader's own account of the error, so the fixed beginning is
    // compared.
    EXPECT_TRUE(state->message->starts_with("Skedari MIDI nuk lexohet: ")) << *state->message;
    // The revision counts the edits made to the workspace; a failed import must not raise it.
    EXPECT_EQ(workspace.revision(), 0);

    // A file whose only marker is unknown: its warning, nothing written.
    const fs::path unknown = page.folder.path() / "unknown.mid";
    // "v1" lacks its "cv" part, so it names no section, and the note under it has nowhere to go.
    const auto unknownBytes = formats::writeMidiFile(fileOf({markerAt(0, "v1"), noteAt(0, 9, 36, 100)}));
    shell::writeFileSafely(unknown, std::string(unknownBytes.begin(), unknownBytes.end()));
    page.fileDialogs.answerNext(unknown.string());
    state->smf().importSmf();
    EXPECT_EQ(workspace.revision(), 0);
    EXPECT_NE(state->message->find("\"v1\""), std::string::npos) << *state->message;

    // Channel 3 inside the section is counted as skipped; the section ends at the last event, its note-off.
    const fs::path third = page.folder.path() / "third.mid";
    const auto thirdBytes =
        formats::writeMidiFile(fileOf({markerAt(0, "v1cv1"), noteAt(0, 9, 36, 100), noteAt(96, 9, 36, 0),
                                       noteAt(0, 2, 60, 100), noteAt(96, 2, 60, 0)}));
    shell::writeFileSafely(third, std::string(thirdBytes.begin(), thirdBytes.end()));
    page.fileDialogs.answerNext(third.string());
    state->smf().importSmf();
    // Channel 3 has two events, but one is counted: its note-off at 96 lies on the section's end
    // and so outside it.
    EXPECT_EQ(state->message, "U importuan 1 pjesë: v1cv1. 1 evente në kanale jashtë 9-16 u anashkaluan.");
    EXPECT_EQ(workspace.revision(), 1);

    // Its own export back into it: every section, one step.
    page.fileDialogs.answerNext(target.string());
    // This file was exported before the import above, so it still holds all three sections.
    state->smf().importSmf();
    EXPECT_EQ(state->message, "U importuan 3 pjesë: v1cv1, v1cv2, v2cv1.");
    // Three sections raise the revision by one, so the whole import is a single step.
    EXPECT_EQ(workspace.revision(), 2);
}

// What an independent reader (Debian's python3-mido) finds in a MIDI file: the division, then each marker, tempo,
// meter and sounding note with its absolute tick, one a line.
std::string readWithMido(const fs::path& dir, const fs::path& file)
{
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before Python starts. In mido a message's time is the distance from the one
    // before, so the script adds them up to get absolute ticks.
    std::ofstream(dir / "read.py") << R"(import sys, mido
m = mido.MidiFile(sys.argv[1])
print('division', m.ticks_per_beat)
for track in m.tracks:
    tick = 0
    for msg in track:
        tick += msg.time
        if msg.type == 'marker':
            print(tick, 'marker', msg.text)
        elif msg.type == 'set_tempo':
            print(tick, 'tempo', msg.tempo)
        elif msg.type == 'time_signature':
            print(tick, 'meter', msg.numerator, msg.denominator)
        elif msg.type == 'note_on' and msg.velocity > 0:
            print(tick, 'note', msg.channel, msg.note, msg.velocity)
)";
    const fs::path out = dir / "mido.txt";
    // Error output goes to the same file as the lines, so a Python failure shows up in the text
    // the test prints.
    const std::string command =
        "/usr/bin/python3 '" + (dir / "read.py").string() + "' '" + file.string() + "' > '" + out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The prefix keeps a failed run from being taken for a reading, even if some lines were
    // already printed.
    return status == 0 ? text : "failed: " + text;
}

// The same lines from the file the export meant to write.
std::string linesOf(const formats::MidiFile& file)
{
    // The spacing and line ends must match what the script prints, since the two texts are
    // compared whole.
    std::ostringstream out;
    out << "division " << file.division << "\n";
    for (const formats::MidiTrack& track : file.tracks)
        for (const formats::MidiEvent& e : track.events) {
            // The same choice as in the script. A tempo is three bytes, highest first: 0x07, 0xA1,
            // 0x20 make 500000. The meter's second byte is an exponent, so 2 prints as 4. Note-ons
            // of velocity 0 are left out, as they sound nothing.
            if (e.metaType == 0x06)
                out << e.tick << " marker " << std::string(e.data.begin(), e.data.end()) << "\n";
            else if (e.metaType == 0x51 && e.data.size() == 3)
                out << e.tick << " tempo " << ((e.data[0] << 16) | (e.data[1] << 8) | e.data[2]) << "\n";
            else if (e.metaType == 0x58 && e.data.size() >= 2)
                out << e.tick << " meter " << e.data[0] << " " << (1 << e.data[1]) << "\n";
            else if ((e.status & 0xF0) == 0x90 && e.data.size() >= 2 && e.data[1] > 0)
                out << e.tick << " note " << (e.status & 0x0F) << " " << e.data[0] << " " << e.data[1] << "\n";
        }
    return out.str();
}

TEST_F(SmfActionsTest, TheMarkedExportIsWhatAnIndependentReaderFinds)
{
    // The reader is optional on a build machine: if importing the module fails, the test is
    // skipped and does not count as an error.
    if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    openSet(writeStyleSet(page.folder.path()));
    ASSERT_EQ(state->body(), StyleEditorBody::pa4x);
    const fs::path target = page.folder.path() / "Dense.mid";
    page.fileDialogs.answerNext(target.string());
    state->smf().exportSmf();
    ASSERT_TRUE(fs::exists(target));
    const std::string read = readWithMido(page.folder.path(), target);
    // The right side is built from the style in memory, so a mistake in writing the file would
    // show as a difference.
    EXPECT_EQ(read, linesOf(markedMidiFromSetStyle(*state->currentStyle())));
    // Not only agreement: the division, the first section's marker and meter, a tempo and the style's notes.
    EXPECT_TRUE(read.starts_with("division 384\n")) << read;
    EXPECT_NE(read.find("0 marker v1cv1\n"), std::string::npos) << read;
    EXPECT_NE(read.find(" marker v1cv2\n"), std::string::npos) << read;
    EXPECT_NE(read.find("0 meter "), std::string::npos) << read;
    EXPECT_NE(read.find(" tempo "), std::string::npos) << read;
    EXPECT_NE(read.find(" note 9 "), std::string::npos) << read; // the style's first track plays on channel 10
}

TEST_F(SmfActionsTest, Pa5xImportWithoutMarkersSaysSo)
{
    page.fileDialogs.answerNext(writeKst(page.folder.path()).string());
    state->opening().openSetForEditing();
    state->kstStyleFile = state->kstDocument()->styles.front().fileName;
    const fs::path file = page.folder.path() / "plain.mid";
    // Notes alone, without any marker: there is no section to cut, so the action must say so and
    // stage nothing.
    const auto bytes = formats::writeMidiFile(fileOf({noteAt(0, 9, 36, 100), noteAt(96, 9, 36, 0)}));
    shell::writeFileSafely(file, std::string(bytes.begin(), bytes.end()));
    page.fileDialogs.answerNext(file.string());
    state->smf().importSmf();
    EXPECT_EQ(state->message, "Skedari s'ka markera si v1cv1, i1cv1, f1cv1, e1cv1 ose br.");
    EXPECT_TRUE(workspace.kstEdits().empty());

    // Its own export: Var1, Var2 and Fill1 come back, staged as one edit.
    const fs::path exported = page.folder.path() / "alpha.mid";
    page.fileDialogs.answerNext(exported.string());
    state->smf().exportSmf();
    // The same path answers twice, once as the place to save and once as the file to open.
    page.fileDialogs.answerNext(exported.string());
    state->smf().importSmf();
    // The message lists the elements by their own names, not by their markers.
    EXPECT_EQ(state->message, "U importuan 3 pjesë: Var1, Var2, Fill1.");
}

} // namespace
} // namespace brovane::style_editor::test

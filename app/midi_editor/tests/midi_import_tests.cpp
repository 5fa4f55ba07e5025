// MIDI files brought into the editor: one source into the clip, with the source question, the first sounding bar
// and the file's meter; channels 1..8 into the element's patterns; files that do not read or hold no note.
#include "app/formats/midi_file.h"
#include "app/midi_editor/tests/midi_editor_fixture.h"
#include "testing/scratch_folder.h"
#include "testing/screens/scripted_file_dialogs.h"
#include "testing/screens/scripted_interaction.h"

#include <fstream>

#include <gtest/gtest.h>

namespace brovane::midi_editor::test {
namespace {

struct Note {
    std::int64_t tick;
    int channel;
    int pitch;
    std::int64_t length = 96;
};

formats::MidiTrack trackOf(const std::vector<Note>& notes, std::optional<std::pair<int, int>> meter = std::nullopt)
{
    formats::MidiTrack track;
    if (meter) {
        formats::MidiEvent ts;
        ts.status = 0xFF;
        ts.metaType = 0x58;
        ts.data = {meter->first, meter->second, 24, 8};
        track.events.push_back(ts);
    }
    for (const Note& n : notes) {
        track.events.push_back({n.tick, 0x90 | n.channel, {n.pitch, 100}});
        track.events.push_back({n.tick + n.length, 0x80 | n.channel, {n.pitch, 64}});
    }
    track.sortStable();
    return track;
}

struct ImportFixture {
    testing::ScratchFolder dir;
    testing::ScriptedFileDialogs dialogs;
    testing::ScriptedInteraction interaction;
    Pa4xWorkspace set;

    MidiEditorServices services()
    {
        MidiEditorServices out;
        out.fileDialogs = &dialogs;
        out.interaction = &interaction;
        return out;
    }
    // The next file dialog answers a file holding `file`.
    void offer(const formats::MidiFile& file, const std::string& name = "in.mid")
    {
        const std::vector<std::uint8_t> bytes = formats::writeMidiFile(file);
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        dialogs.answerNext((dir / name).string());
    }
};

std::vector<std::pair<std::int64_t, int>> startsAndPitches(const MidiEditorState& s)
{
    std::vector<std::pair<std::int64_t, int>> out;
    for (const EditNote& n : s.document().clip()->notes)
        out.emplace_back(n.start, n.pitch);
    std::ranges::sort(out);
    return out;
}

TEST(MidiEditorImport, FormatZeroOffersBothChannelsAndTheDrumTrackStarsChannelTen)
{
    ImportFixture f;
    MidiEditorState drums(f.set.page(0, 0), f.services()); // DRUM, 3072 ticks
    formats::MidiFile file;
    file.format = 0;
    file.division = 96;
    file.tracks = {trackOf({{0, 9, 36}, {96, 1, 40}, {192, 9, 38}})};
    f.offer(file);
    f.interaction.answerNext("rollMidiSource0");
    const auto undoBefore = drums.document().history().undoCount();
    drums.document().importMidiToTrack();
    ASSERT_EQ(f.interaction.asked().size(), 1u);
    const shell::Question& asked = f.interaction.asked()[0];
    EXPECT_EQ(asked.title, "Nga cili track i MIDI-t?");
    ASSERT_EQ(asked.choices.size(), 2u);
    EXPECT_EQ(asked.choices[0].text, "★ Track 1  ·  kanali 10  ·  2 nota");
    EXPECT_EQ(asked.choices[1].text, "Track 1  ·  kanali 2  ·  1 nota");
    // Division 96 read at 384 ticks per quarter.
    EXPECT_EQ(startsAndPitches(drums), (std::vector<std::pair<std::int64_t, int>>{{0, 36}, {768, 38}}));
    EXPECT_EQ(drums.statusText(), "U importuan 2 nota nga MIDI. Kliko \"Zbato te stili\" për t'i shkruar.");
    EXPECT_EQ(drums.document().history().undoCount(), undoBefore + 1);
    EXPECT_EQ(drums.document().clip()->length, 3072);
    ASSERT_TRUE(drums.document().undo());
    EXPECT_EQ(startsAndPitches(drums), (std::vector<std::pair<std::int64_t, int>>{{0, 36}, {1536, 38}}));

    // Closing the question changes nothing.
    f.offer(file);
    f.interaction.answerNext(std::nullopt);
    drums.document().importMidiToTrack();
    EXPECT_EQ(startsAndPitches(drums), (std::vector<std::pair<std::int64_t, int>>{{0, 36}, {1536, 38}}));
}

TEST(MidiEditorImport, ALongSongComesFromItsFirstSoundingBarAndTheFilesMeterIsTaken)
{
    ImportFixture f;
    MidiEditorState bass(f.set.page(0, 2), f.services()); // BASS, one bar of 4/4
    formats::MidiFile song;
    song.division = 480;
    std::vector<Note> notes;
    for (int bar = 4; bar < 64; ++bar)
        notes.push_back({bar * 1920, 2, 40 + bar % 5});
    song.tracks = {trackOf(notes, std::pair{4, 2})};
    EXPECT_EQ(firstSoundingBarTick(song, style_ops::listSmfTracks(song).at(0)), 4 * 1920);
    f.offer(song);
    bass.document().importMidiToTrack();
    EXPECT_EQ(startsAndPitches(bass), (std::vector<std::pair<std::int64_t, int>>{{0, 44}}));
    EXPECT_EQ(bass.statusText(), "U importuan 1 nota nga MIDI. Kliko \"Zbato te stili\" për t'i shkruar. Kënga nis me "
                                 "heshtje: notat u morën nga masa e parë që ka zë.");

    for (const auto& [meter, expected] : std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>>{
             {{6, 3}, {6, 8}}, {{15, 4}, {6, 8}}, {{3, 2}, {3, 4}}}) {
        formats::MidiFile file;
        file.division = 384;
        file.tracks = {trackOf({{0, 2, 50}}, meter)};
        f.offer(file);
        bass.document().importMidiToTrack();
        EXPECT_EQ((std::pair{bass.document().meterNumerator(), bass.document().meterDenominator()}), expected)
            << meter.first;
    }

    // A bar of 8/4 that sounds only past the one-bar clip: nothing comes in, and the step stays.
    formats::MidiFile late;
    late.division = 384;
    late.tracks = {trackOf({{1600, 2, 50}}, std::pair{8, 2})};
    f.offer(late);
    const auto steps = bass.document().history().undoCount();
    bass.document().importMidiToTrack();
    EXPECT_EQ(bass.document().history().undoCount(), steps + 1);
    EXPECT_TRUE(bass.document().clip()->notes.empty());
    EXPECT_EQ(bass.statusText(), "Në këtë pjesë të MIDI-t nuk ka nota për këtë gjurmë. Te Stems zgjidh pjesën me loop "
                                 "A-B dhe dërgoje sërish.");
}

TEST(MidiEditorImport, FilesThatDoNotReadOrHoldNoNote)
{
    ImportFixture f;
    MidiEditorState bass(f.set.page(0, 2), f.services());
    const auto before = startsAndPitches(bass);
    {
        std::ofstream(f.dir / "text.mid") << "not a midi file";
    }
    f.dialogs.answerNext((f.dir / "text.mid").string());
    bass.document().importMidiToTrack();
    ASSERT_TRUE(bass.statusText());
    // The reader's own words and the file's name, no English text of the reader.
    EXPECT_EQ(*bass.statusText(),
              "Skedari MIDI " + (f.dir / "text.mid").string() + " nuk lexohet: Skedari nuk është skedar MIDI standard");
    formats::MidiFile silent;
    silent.tracks = {trackOf({}, std::pair{4, 2})};
    f.offer(silent);
    bass.document().importMidiToTrack();
    EXPECT_EQ(bass.statusText(), "Skedari MIDI s'ka nota.");
    f.dialogs.answerNext(std::nullopt);
    bass.document().importMidiToTrack();
    EXPECT_EQ(startsAndPitches(bass), before);
    EXPECT_TRUE(!bass.document().history().canUndo());
    EXPECT_EQ(f.dialogs.requests().back().title, "Zgjidh skedarin MIDI");
}

TEST(MidiEditorImport, ElementTakesChannelsOneToEightAndWritesASharedPatternOnce)
{
    ImportFixture f;
    MidiEditorState state(f.set.page(0, 2), f.services());
    formats::MidiFile file;
    file.division = 384;
    // Channel 1 (DRUM, pattern 3 shared with ACC1), 3 (BASS: its first pattern by start tick is 1), 4 (ACC1, the
    // same pattern 3 again) and 9 (no style track).
    file.tracks = {trackOf({{0, 0, 37}, {0, 2, 52}, {384, 3, 70}, {0, 8, 90}})};
    f.offer(file);
    const int revision = f.set.workspace.revision();
    state.document().importMidiToElement();
    EXPECT_EQ(state.statusText(), "MIDI → Var1: u importuan DRUM, BASS. Kanali 1–8 i MIDI-t shkon te track-u 1–8 "
                                  "(DRUM, PERC, BASS, ACC1–5), si te eksporti.");
    EXPECT_EQ(f.set.workspace.revision(), revision + 1) << "the whole import is one step";
    // The page shows the written BASS pattern.
    EXPECT_EQ(startsAndPitches(state), (std::vector<std::pair<std::int64_t, int>>{{0, 52}}));
    const auto bassAfter = startsAndPitches(state);
    // One Undo takes every track of the import back, one Redo brings them all again.
    ASSERT_TRUE(f.set.workspace.undo());
    state.document().loadClip();
    EXPECT_NE(startsAndPitches(state), bassAfter);
    ASSERT_TRUE(f.set.workspace.redo());
    state.document().loadClip();
    EXPECT_EQ(startsAndPitches(state), bassAfter);

    // A file longer than the element: what lies past its end is said, with the count of notes left out.
    formats::MidiFile song = file;
    song.tracks = {trackOf({{0, 2, 40}, {384 * 4 * 1999, 2, 41}, {384 * 4 * 1999 + 384, 2, 42}})};
    f.offer(song);
    state.document().importMidiToElement();
    ASSERT_TRUE(state.statusText());
    EXPECT_NE(state.statusText()->find("MIDI-ja ka 2000: 2 nota pas fundit të tij mbetën jashtë."), std::string::npos)
        << *state.statusText();
    EXPECT_EQ(startsAndPitches(state), (std::vector<std::pair<std::int64_t, int>>{{0, 40}}));

    // A channel whose track has no pattern in this chord variation is named.
    state.document().chooseChordVariation(1); // CV2: only ACC1
    f.offer(file);
    state.document().importMidiToElement();
    EXPECT_EQ(state.statusText(),
              "MIDI → Var1: u importuan ACC1. Pa pattern në këtë element: DRUM, BASS. Kanali 1–8 i MIDI-t shkon te "
              "track-u 1–8 (DRUM, PERC, BASS, ACC1–5), si te eksporti.");
}

TEST(MidiEditorImport, TheStemsPagesMidiIsOfferedFirstWhileItsFileIsThere)
{
    ImportFixture f;
    MidiEditorState bass(f.set.page(0, 2), f.services());
    formats::MidiFile file;
    file.format = 0;
    file.division = 384;
    file.tracks = {trackOf({{0, 0, 40}})};
    const std::vector<std::uint8_t> bytes = formats::writeMidiFile(file);
    const std::filesystem::path stems = f.dir / "Kenga - Stems.mid";
    std::ofstream(stems, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.set.workspace.stemsMidiHandoffPath = stems;
    f.set.workspace.stemsMidiHandoffLabel = "Kenga: pjesa A-B, 4 masa";

    // "MIDI nga Stems" reads the stems file without a file picker.
    f.interaction.answerNext("rollMidiStems");
    bass.document().importMidiToTrack();
    ASSERT_EQ(f.interaction.asked().size(), 1u);
    EXPECT_EQ(f.interaction.asked()[0].title, "Nga vjen MIDI-ja?");
    EXPECT_EQ(f.interaction.asked()[0].text, "Kenga: pjesa A-B, 4 masa");
    EXPECT_TRUE(f.dialogs.requests().empty());
    EXPECT_EQ(startsAndPitches(bass), (std::vector<std::pair<std::int64_t, int>>{{0, 40}}));

    // "Zgjidh skedar MIDI…" goes on to the picker; closing the question imports nothing.
    formats::MidiFile other = file;
    other.tracks = {trackOf({{0, 0, 45}})};
    f.interaction.answerNext("rollMidiFile");
    f.offer(other);
    bass.document().importMidiToTrack();
    EXPECT_EQ(f.dialogs.requests().size(), 1u);
    EXPECT_EQ(startsAndPitches(bass), (std::vector<std::pair<std::int64_t, int>>{{0, 45}}));
    f.interaction.answerNext(std::nullopt);
    bass.document().importMidiToTrack();
    EXPECT_EQ(startsAndPitches(bass), (std::vector<std::pair<std::int64_t, int>>{{0, 45}}));

    // A stems file that is gone is not offered.
    std::filesystem::remove(stems);
    f.offer(file);
    bass.document().importMidiToTrack();
    EXPECT_EQ(f.interaction.asked().size(), 3u);
    EXPECT_EQ(startsAndPitches(bass), (std::vector<std::pair<std::int64_t, int>>{{0, 40}}));
}

} // namespace
} // namespace brovane::midi_editor::test

// Saving the window's take: when it refuses, the proposed name, a cancelled dialog, the MIDI file and the WAV at
// the settings' rate, and a write that fails.
#include "app/formats/midi_file.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace brovane::synth_screen {
namespace {

using namespace fixture;

// A file that cannot be opened gives an empty vector and no error, so a caller checks the size or
// the content before indexing into the result.
std::vector<std::uint8_t> bytesOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SaveRecordingTest : SynthScreenTest {
    SaveRecordingTest()
    {
        // tm_year counts from 1900 and tm_mon from zero, so month 4 comes out as 05 in the
        // suggested file names. The fixed clock lets the tests compare those names whole.
        services.localTime = [] {
            std::tm t{};
            t.tm_year = 2024 - 1900;
            t.tm_mon = 4;
            t.tm_mday = 17;
            t.tm_hour = 21;
            t.tm_min = 5;
            return t;
        };
    }
    // A stopped take of three notes on Upper 1.
    SynthScreenState& recorded()
    {
        // The take runs from the first toggle to the second. The three notes follow one another
        // without overlap, 200 ms each, so their note-ons stand in the track as 60, 64, 67.
        auto& s = on();
        s.window().play().parts[0].sound = synth_model::PartSound{"GM.sf2:0"};
        s.recording().toggleRecording();
        for (const int note : {60, 64, 67}) {
            s.keyboard().keyDown(note);
            fx.uiThread.advance(std::chrono::milliseconds(200));
            s.keyboard().keyUp(note);
        }
        s.recording().toggleRecording();
        return s;
    }
    std::filesystem::path target(const std::string& name) { return fx.settings.file().parent_path() / name; }
};

TEST_F(SaveRecordingTest, ATakeStillRecordingOrEmptyIsRefusedAndACancelledDialogDoesNothing)
{
    auto& s = on();
    s.window().play().parts[0].sound = synth_model::PartSound{"GM.sf2:0"};
    s.recording().saveRecording(false);
    EXPECT_EQ(s.statusLine(), "Regjistro fillimisht diçka dhe shtyp Stop.");
    s.recording().toggleRecording();
    s.keyboard().keyDown(60);
    // The take is still running here, so the WAV request gets the same refusal as the MIDI request
    // did with no take at all, and neither one opened a dialog.
    s.recording().saveRecording(true);
    EXPECT_EQ(s.statusLine(), "Regjistro fillimisht diçka dhe shtyp Stop.");
    EXPECT_TRUE(fx.fileDialogs.requests().empty());
    s.keyboard().keyUp(60);
    s.recording().toggleRecording();

    const std::string before = s.statusLine();
    fx.fileDialogs.answerNext(std::nullopt);
    s.recording().saveRecording(false);
    ASSERT_EQ(fx.fileDialogs.requests().size(), 1u);
    EXPECT_EQ(fx.fileDialogs.requests()[0].title, "Ruaj MIDI");
    EXPECT_EQ(fx.fileDialogs.requests()[0].suggestedName, "VexSynth 2024-05-17 21-05.mid");
    EXPECT_EQ(s.statusLine(), before);
    EXPECT_FALSE(s.window().busy());
}

TEST_F(SaveRecordingTest, TheMidiFileHoldsTheNotesAndTheWavTakesTheSettingsRate)
{
    auto& s = recorded();
    const auto mid = target("take.mid");
    fx.fileDialogs.answerNext(mid.string());
    s.recording().saveRecording(false);
    EXPECT_EQ(s.statusLine(),
              "U ruajt " + mid.string() +
                  ". Çdo pjesë ka adresën e tingullit të organos, ndaj në Korg luhet me tingujt e saj.");
    const formats::MidiFile file = formats::readMidiFile(bytesOf(mid));
    std::vector<int> notes;
    for (const auto& track : file.tracks)
        for (const auto& e : track.events)
            if ((e.status & 0xF0) == 0x90 && e.data.size() == 2 && e.data[1] > 0)
                notes.push_back(e.data[0]);
    EXPECT_EQ(notes, (std::vector<int>{60, 64, 67}));

    // The rate changes after the take was recorded, so the WAV header shows the rate in force at
    // saving.
    fx.settings.set("sampleRate", 44100);
    const auto wav = target("take.wav");
    fx.fileDialogs.answerNext(wav.string());
    s.recording().saveRecording(true);
    EXPECT_EQ(fx.fileDialogs.requests().back().title, "Ruaj audio WAV");
    EXPECT_EQ(fx.fileDialogs.requests().back().suggestedName, "VexSynth 2024-05-17 21-05.wav");
    EXPECT_EQ(s.statusLine(), "U ruajt " + wav.string() + ".");
    const auto header = bytesOf(wav);
    ASSERT_GE(header.size(), 44u);
    // Bytes 24 to 27 of the WAV header hold the sample rate, lowest byte first: 44100 is 0xAC44,
    // stored as 44 AC 00 00. The top byte is widened before its shift because 24 places can reach
    // the sign bit of an int.
    const std::uint32_t rate = header[24] | header[25] << 8 | header[26] << 16 | std::uint32_t(header[27]) << 24;
    EXPECT_EQ(rate, 44100u);
}

TEST_F(SaveRecordingTest, AWriteThatFailsSaysSoAndLeavesWhatWasThere)
{
    auto& s = recorded();
    const auto missing = target("no such folder") / "take.mid";
    fx.fileDialogs.answerNext(missing.string());
    s.recording().saveRecording(false);
    // rfind from position 0 can match nowhere but at the start, so this checks the prefix and
    // leaves the rest of the message free.
    EXPECT_EQ(s.statusLine().rfind("Gabim: ", 0), 0u) << s.statusLine();
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
    EXPECT_FALSE(s.window().busy());

    // A folder where the file should go stays a folder, with what it holds.
    const auto taken = target("take.wav");
    std::filesystem::create_directories(taken);
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // save runs.
    std::ofstream(taken / "keep.txt") << "mine";
    fx.fileDialogs.answerNext(taken.string());
    s.recording().saveRecording(true);
    EXPECT_EQ(s.statusLine().rfind("Gabim: ", 0), 0u) << s.statusLine();
    EXPECT_TRUE(std::filesystem::is_directory(taken));
    EXPECT_EQ(bytesOf(taken / "keep.txt"), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
}

} // namespace
} // namespace brovane::synth_screen

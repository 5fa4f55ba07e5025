// A take of two TimGM6mb notes: libsndfile reads its WAV (the notes at their pitch, then two seconds of tail) and
// python3-mido its MIDI file (format 0, 480 ticks, 120 beats per minute, the notes at their ticks).
#include "app/devices/tests/audio_fakes.h"
#include "app/formats/midi_file.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_screen/synth_screen_state.h"
#include "testing/audio_measures.h"
#include "testing/scratch_folder.h"
#include "testing/screens/page_context_fixture.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace brovane::synth_screen {
namespace {

const char* const timGm = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct Take {
    brovane::testing::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    std::unique_ptr<SynthScreenState> state;

    Take()
    {
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        std::ifstream in(timGm, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        synth_model::setLoadedLibraryBanks({synth_model::parseSoundFont("TimGM6mb.sf2", bytes)});
        SynthScreenServices services;
        services.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
        state = std::make_unique<SynthScreenState>(fx.context, services);
        state->initState();
        state->window().setEngineOn(true);
        state->keyboard().setAuditionOnPick(false);
        const auto& list = state->soundList().sounds();
        const auto ocarina = std::find_if(list.begin(), list.end(), [](const synth_engine::SynthSound& s) {
            return s.programCode == 0 && s.program == 79;
        });
        EXPECT_NE(ocarina, list.end());
        if (ocarina != list.end())
            state->partActions().pickSoundForPart(*ocarina);
        // C4 for a second, then G4 for a second.
        state->recording().toggleRecording();
        for (const int note : {60, 67}) {
            state->keyboard().keyDown(note);
            fx.uiThread.advance(std::chrono::seconds(1));
            state->keyboard().keyUp(note);
        }
        state->recording().toggleRecording();
    }
    ~Take()
    {
        state.reset();
        synth_model::setLoadedLibraryBanks({});
        devices::setAudioEnvironment({});
    }
};

TEST(RecordingPeer, LibsndfileReadsTheTakesWavWithItsNotesAndTail)
{
    Take take;
    ASSERT_TRUE(take.state->window().engineOn());
    brovane::testing::ScratchFolder folder;
    const auto path = folder.path() / "take.wav";
    take.state->recording().renderRecordingToWav(path);

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(info.frames, 4 * 48000); // the last note-off at 2 s, then the tail
    std::vector<double> interleaved(static_cast<std::size_t>(info.frames) * 2);
    EXPECT_EQ(sf_readf_double(file, interleaved.data(), info.frames), info.frames);
    sf_close(file);
    std::vector<double> left;
    for (std::size_t i = 0; i < interleaved.size(); i += 2)
        left.push_back(interleaved[i]);

    using brovane::testing::centsBetween;
    using brovane::testing::dominantFrequency;
    EXPECT_NEAR(centsBetween(dominantFrequency(left, 48000, 4800, 16384), 261.626), 0, 10);
    EXPECT_NEAR(centsBetween(dominantFrequency(left, 48000, 48000 + 4800, 16384), 391.995), 0, 10);
    EXPECT_LT(brovane::testing::rmsLevel(left, 3 * 48000 + 24000), brovane::testing::rmsLevel(left, 4800, 48000) / 100);
}

TEST(RecordingPeer, MidoReadsTheTakesMidiFile)
{
    Take take;
    const auto bytes = formats::writeMidiFile(take.state->recording().recordingMidiFile(true));
    const auto ours = formats::readMidiFile(bytes);
    ASSERT_EQ(ours.tracks.size(), 1u);
    // Our own reading first: the notes at 0, 960 and 1920 ticks, three bytes each.
    std::ostringstream expected;
    expected << "0 480 1\n";
    std::vector<std::string> notes;
    for (const auto& e : ours.tracks[0].events) {
        if (e.isMeta() && e.metaType == 0x51)
            expected << "tempo " << e.tick << " " << ((e.data[0] << 16) | (e.data[1] << 8) | e.data[2]) << "\n";
        const int kind = e.status & 0xF0;
        if (kind == 0x80 || kind == 0x90) {
            const bool off = kind == 0x80 || e.data[1] == 0;
            notes.push_back(std::string(off ? "off " : "on ") + std::to_string(e.tick) + " " +
                            std::to_string(e.data[0]));
            expected << notes.back() << "\n";
        }
    }
    EXPECT_EQ(notes, (std::vector<std::string>{"on 0 60", "off 960 60", "on 960 67", "off 1920 67"}));

    if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    brovane::testing::ScratchFolder folder;
    std::ofstream(folder.path() / "take.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(folder.path() / "dump.py") << R"(import sys, mido
m = mido.MidiFile(sys.argv[1])
print(m.type, m.ticks_per_beat, len(m.tracks))
tick = 0
for msg in m.tracks[0]:
    tick += msg.time
    if msg.type == 'set_tempo':
        print('tempo', tick, msg.tempo)
    elif msg.type in ('note_on', 'note_off'):
        off = msg.type == 'note_off' or msg.velocity == 0
        print('off' if off else 'on', tick, msg.note)
)";
    const std::string command = "/usr/bin/python3 '" + (folder.path() / "dump.py").string() + "' '" +
                                (folder.path() / "take.mid").string() + "' > '" + (folder.path() / "out.txt").string() +
                                "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(folder.path() / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, expected.str());
}

} // namespace
} // namespace brovane::synth_screen

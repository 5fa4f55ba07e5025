// The stems player through a real wave output into a JACK server of the test's own: what the listener hears keeps
// the stem's pitch at every speed, and the song's end closes the output once.
#include "app/devices/tests/jack/jack_fixture.h"
#include "app/devices/wave_in.h"
#include "app/shell/app_settings.h"
#include "app/stems/stems_player.h"
#include "testing/audio_measures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace brovane::stems {
namespace {

// A client of the test that plays a sine into two output ports: an input the recorder can take.
class JackTone {
  public:
    // Opens the client without letting JACK launch a server by itself. If no server runs,
    // `client_` stays null and `running()` tells the test so. The rate, the ports and the callback
    // are all in place before activation, because JACK may call `process` from then on.
    JackTone(const char* name, double frequency) : m_frequency(frequency)
    {
        jack_status_t status{};
        client_ = jack_client_open(name, JackNoStartServer, &status);
        if (client_ == nullptr)
            return;
        m_rate = jack_get_sample_rate(client_);
        m_ports[0] = jack_port_register(client_, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        m_ports[1] = jack_port_register(client_, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &JackTone::process, this);
        jack_activate(client_);
    }
    ~JackTone()
    {
        // Deactivating takes the client out of JACK's processing, so `process` is not called on an
        // object that is going away.
        if (client_ != nullptr) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    bool running() const { return client_ != nullptr; }

  private:
    // Static because JACK takes a plain C callback; `self` is the object handed over at
    // registration. It runs on JACK's own thread under real-time limits, so it should neither
    // block nor allocate.
    static int process(jack_nframes_t frames, void* self)
    {
        auto* tone = static_cast<JackTone*>(self);
        auto* left = static_cast<float*>(jack_port_get_buffer(tone->m_ports[0], frames));
        auto* right = static_cast<float*>(jack_port_get_buffer(tone->m_ports[1], frames));
        // The frame count carries on from one block to the next, so the sine has no jump of phase
        // at block borders.
        for (jack_nframes_t i = 0; i < frames; ++i, ++tone->m_frame)
            left[i] = right[i] = static_cast<float>(
                0.25 * std::sin(2 * M_PI * tone->m_frequency * static_cast<double>(tone->m_frame) / tone->m_rate));
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* m_ports[2] = {};
    double m_frequency;
    // Replaced by the server's rate once the client is open. `process` divides by it, so it must
    // not be zero.
    double m_rate = 48000;
    std::int64_t m_frame = 0;
};

// The strength of `frequency` in `samples`: the magnitude of one DFT bin over the whole stretch.
double strengthAt(const std::vector<double>& samples, double frequency, double rate)
{
    // Correlating with both a cosine and a sine makes the result independent of phase. The factor
    // 2/N brings a sine that fills whole periods back to its amplitude, so one of 0.25 gives 0.25.
    // The samples must not be empty.
    double re = 0, im = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        re += samples[i] * std::cos(2 * M_PI * frequency * static_cast<double>(i) / rate);
        im += samples[i] * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(samples.size());
}

struct PlayerOnJack : devices::test::ListeningOnJack {
    PlayerOnJack() : ListeningOnJack("stems") {}
    testing::ScratchFolder folder;
    std::unique_ptr<shell::AppSettings> settings;

    void SetUp() override
    {
        // The base class sets up the JACK side first; after that the settings can point the
        // player's output at the listener by name.
        ListeningOnJack::SetUp();
        settings = std::make_unique<shell::AppSettings>(folder / "cilesimet.json");
        settings->set("audioOut", listenerName);
        // Unlike the stems' 44100 on purpose, so the player has to convert the rate on top of
        // changing the speed.
        settings->set("sampleRate", 48000);
        settings->set("bufferFrames", 2048);
    }
};

TEST_F(PlayerOnJack, TheStemsPitchIsHeardAtEverySpeedAndTheEndClosesOnce)
{
    // One and a half seconds of song: 2 s of sound at speed 0.75 and 1.2 s at 1.25.
    const std::int64_t frames = 44100 * 3 / 2;
    std::vector<float> tone(static_cast<std::size_t>(2 * frames));
    for (std::int64_t f = 0; f < frames; ++f)
        tone[std::size_t(2 * f)] = tone[std::size_t(2 * f + 1)] =
            float(0.5 * std::sin(2 * M_PI * 440.0 * double(f) / 44100));
    for (double speed : {1.0, 0.75, 1.25}) {
        StemsPlayer player(44100, frames,
                           {StemTrack::fromFloats({StemKind::piano, "Acc 1", "piano.f32", 0.3, false}, tone, frames)},
                           *ui, settings.get());
        // Counted rather than kept as a flag, so that a second call would show.
        int ends = 0;
        player.onEnd = [&] { ++ends; };
        player.setSpeed(speed);
        // The listener records before the player starts, so the tone's beginning is in the
        // recording and the onset can be found.
        listener->startRecording(48000);
        player.play();
        ASSERT_TRUE(player.playing());
        EXPECT_EQ(player.outputRate(), 48000);
        ASSERT_TRUE(devices::test::runUntil([&] { return listener->finished(); }, 20'000));
        const auto heard = listener->left();
        std::vector<double> left(heard.begin(), heard.end());
        const auto onset = testing::onsetFrame(left, 0.2);
        ASSERT_TRUE(onset) << speed;
        // The pitch of three stretches one after the other: a wrong rate moves all three, while the one block a
        // loaded server may skip or repeat (a jump of phase) moves only the stretch it falls in.
        std::vector<double> pitches;
        // The stretches start 2048 frames after the onset, past its rise, and end 26624 frames
        // after it. Even at speed 1.25 the tone lasts 57600 frames, so all three lie inside it.
        for (std::size_t from = *onset + 2048; pitches.size() < 3; from += 8192) {
            ASSERT_LE(from + 8192, left.size()) << speed;
            pitches.push_back(testing::dominantFrequency(left, 48000.0, from, 8192));
        }
        std::sort(pitches.begin(), pitches.end());
        // The middle one of the sorted pitches, so one disturbed stretch does no harm. The
        // tolerance is one percent; playing 44100 Hz material at 48000 unconverted would give
        // about 479 Hz.
        EXPECT_NEAR(pitches[1], 440.0, 4.4) << speed;
        ASSERT_TRUE(devices::test::runUntil([&] { return ends == 1; }, 20'000)) << speed;
        EXPECT_FALSE(player.playing());
        EXPECT_EQ(player.readPosition(), 0.0);
        // The condition is never met, so the full wait runs out and a second call of `onEnd` would
        // have time to arrive before the count is checked again.
        devices::test::runUntil([] { return false; }, 100);
        EXPECT_EQ(ends, 1) << speed;
    }
}

TEST_F(PlayerOnJack, TheRecordingHoldsTheMixAndTheInputPlayedIntoIt)
{
    const std::string toneName = ::brovane::platform::ownJackClientName("stems-tone");
    JackTone tone(toneName.c_str(), 1000.0);
    ASSERT_TRUE(tone.running());
    const std::vector<std::string> inputs = devices::listWaveInDevices();
    // The recorder takes its input as an index into this list, so the tone client is looked up by
    // name and its position passed on below.
    const auto found = std::find(inputs.begin(), inputs.end(), toneName);
    ASSERT_NE(found, inputs.end()) << "the tone client is an input";

    // Three seconds of song, because the recording has to gather a full second before the song
    // ends.
    const std::int64_t frames = 44100 * 3;
    std::vector<float> stem(static_cast<std::size_t>(2 * frames));
    for (std::int64_t f = 0; f < frames; ++f)
        stem[std::size_t(2 * f)] = stem[std::size_t(2 * f + 1)] =
            float(0.25 * std::sin(2 * M_PI * 440.0 * double(f) / 44100));
    StemsPlayer player(44100, frames,
                       {StemTrack::fromFloats({StemKind::piano, "Acc 1", "piano.f32", 0.3, false}, stem, frames)}, *ui,
                       settings.get());
    listener->startRecording(48000);
    player.startRecording(static_cast<std::uint32_t>(found - inputs.begin()));
    ASSERT_TRUE(player.playing());
    ASSERT_TRUE(player.recordingInput()) << "the tone's input opened at the output's rate";
    // Recorded samples count left and right separately, so 2 * 48000 of them are one second.
    ASSERT_TRUE(devices::test::runUntil([&] { return player.recordedSamples() >= 2u * 48000u; }, 20'000));
    const auto wav = player.stopRecording();
    ASSERT_TRUE(wav);
    EXPECT_FALSE(player.recordingInput());
    EXPECT_FALSE(player.stopRecording()) << "a second stop has nothing";

    std::vector<double> left;
    // Skips the 44-byte header and takes the left channel of each 4-byte frame. The cast to 16
    // bits restores the sign: the bytes 00 C0 make 0xC000, which is -16384, or -0.5.
    for (std::size_t at = 44; at + 3 < wav->size(); at += 4)
        left.push_back(static_cast<std::int16_t>((*wav)[at] | (*wav)[at + 1] << 8) / 32768.0);
    ASSERT_GE(left.size(), 48000u);
    // From the middle of the recording: both the stem's 440 Hz and the input's 1000 Hz, each near its level.
    const std::vector<double> middle(left.begin() + 12000, left.begin() + 36000);
    EXPECT_NEAR(strengthAt(middle, 440.0, 48000.0), 0.25, 0.05);
    EXPECT_NEAR(strengthAt(middle, 1000.0, 48000.0), 0.25, 0.05);
    // A frequency that neither source plays, as a control: it shows that the two levels above come
    // from the tones and not from a measure that reads high everywhere.
    EXPECT_LT(strengthAt(middle, 700.0, 48000.0), 0.02);
}

} // namespace
} // namespace brovane::stems

// A main of its own, because a QCoreApplication has to exist before Qt's event loop can turn, and
// the environment variables are to be settled before the first test runs.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::unsetenv("BROVANE_VST_DLL");
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

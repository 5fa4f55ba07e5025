// Recording from a JACK server of the test's own: a client of the test plays numbered frames that the sound system
// lists as an input, and both ways of recording take them, through the Bluetooth library's capture as the program
// binds it and through the wave-in recorder.
#include "app/devices/capture.h"
#include "app/devices/tests/jack/jack_fixture.h"
#include "app/devices/wave_in.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace brovane::devices {
namespace {

constexpr int kCycle = 16384;

// The frame numbered k (1..16384) carries a sine of three cycles per 16384 frames on the left and k / 32768 on the
// right, so a recording can be checked frame by frame wherever it starts.
float leftOf(int k)
{
    return static_cast<float>(0.5 * std::sin(2.0 * M_PI * 3.0 * (k - 1) / kCycle));
}
float rightOf(int k)
{
    return static_cast<float>(k) / 32768.0f;
}

// A JACK client with two outputs playing the numbered frames from its first period on.
class FramePlayer {
  public:
    explicit FramePlayer(const std::string& name)
    {
        client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
        if (client_ == nullptr) {
            return;
        }
        m_ports[0] = jack_port_register(client_, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        m_ports[1] = jack_port_register(client_, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &FramePlayer::process, this);
        jack_activate(client_);
    }
    ~FramePlayer()
    {
        if (client_ != nullptr) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    bool ok() const { return client_ != nullptr; }

  private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* player = static_cast<FramePlayer*>(self);
        auto* l = static_cast<float*>(jack_port_get_buffer(player->m_ports[0], frames));
        auto* r = static_cast<float*>(jack_port_get_buffer(player->m_ports[1], frames));
        for (jack_nframes_t i = 0; i < frames; ++i) {
            const int k = static_cast<int>(player->m_frame++ % kCycle) + 1;
            l[i] = leftOf(k);
            r[i] = rightOf(k);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* m_ports[2] = {nullptr, nullptr};
    std::int64_t m_frame = 0;
};

struct Check {
    int numbered = 0;  // frames that carry a number
    int breaks = 0;    // places where the next number is not the one after
    int wrongLeft = 0; // frames whose left is not the sine of their number
};

// `left` and `right` of each frame as the recording holds them; `number` tells the frame's number from its right
// sample, `expected` what its left must be.
template <class Number, class Expected>
Check checkFrames(std::size_t frames, const std::function<double(std::size_t)>& left,
                  const std::function<double(std::size_t)>& right, Number number, Expected expected)
{
    Check check;
    int previous = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const int k = number(right(i));
        if (k == 0) {
            continue;
        }
        if (previous != 0 && k != previous % kCycle + 1) {
            ++check.breaks;
        }
        previous = k;
        ++check.numbered;
        if (left(i) != expected(k)) {
            ++check.wrongLeft;
        }
    }
    return check;
}

struct CaptureOnJack : ::testing::Test {
    std::unique_ptr<test::JackServer> server;
    std::unique_ptr<FramePlayer> player;
    std::string playerName = "capture-frames-" + std::to_string(::getpid());

    void SetUp() override
    {
        ::setenv("BROVANE_TEST_MODE", "1", 1);
        server = std::make_unique<test::JackServer>();
        ASSERT_TRUE(server->running()) << "jackd did not start";
        player = std::make_unique<FramePlayer>(playerName);
        ASSERT_TRUE(player->ok());
    }
};

TEST_F(CaptureOnJack, TheBluetoothLibrarysCaptureRecordsTheFramesPlayedIntoIt)
{
    const auto library = CaptureLibrary::load(BROVANE_BLE_LIBRARY);
    ASSERT_NE(library, nullptr);
    EXPECT_THAT(listCaptureDevices(library.get()), ::testing::Contains(CaptureDevice{playerName, playerName}));
    auto stream = openCaptureStream(playerName, library.get());
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(test::runUntil([&] { return stream->state() != 0; }, 10'000));
    ASSERT_EQ(stream->state(), 1);
    EXPECT_EQ(stream->sampleRate(), 48000);

    std::vector<float> recorded;
    ASSERT_TRUE(test::runUntil(
        [&] {
            const std::vector<float> got = stream->read(captureReadFrames);
            recorded.insert(recorded.end(), got.begin(), got.end());
            return recorded.size() >= 2u * 48000;
        },
        20'000));
    EXPECT_NEAR(stream->peak(), 0.5, 0.01);
    const Check check = checkFrames(
        recorded.size() / 2, [&](std::size_t i) { return recorded[2 * i]; },
        [&](std::size_t i) { return recorded[2 * i + 1]; },
        [](double right) { return static_cast<int>(std::lround(right * 32768.0)); },
        [](int k) { return static_cast<double>(leftOf(k)); });
    EXPECT_GT(check.numbered, 40000);
    EXPECT_LE(check.breaks, 2) << "a late period on a loaded machine at most";
    EXPECT_EQ(check.wrongLeft, 0);

    stream->close();
    EXPECT_EQ(stream->state(), -2);
    EXPECT_EQ(stream->peak(), 0.0f);
}

TEST_F(CaptureOnJack, TheWaveInRecorderHandsOverTheFramesSampleForSample)
{
    shell::QtUiThread ui;
    const std::vector<std::string> names = listWaveInDevices();
    const auto at = std::find(names.begin(), names.end(), playerName);
    ASSERT_NE(at, names.end());
    std::vector<std::int16_t> recorded;
    int blocks = 0;
    auto recorder = openWaveInCapture(
        static_cast<std::uint32_t>(at - names.begin()),
        [&](std::vector<std::int16_t> block) {
            EXPECT_EQ(block.size(), waveInBufferBytes / 2);
            recorded.insert(recorded.end(), block.begin(), block.end());
            ++blocks;
        },
        48000, ui);
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(test::runUntil([&] { return blocks >= 24; }, 20'000));
    recorder->stop();
    const int kept = blocks;
    recorder->poll();
    EXPECT_EQ(blocks, kept) << "nothing after the recorder closed";

    // 16-bit as the recorder makes them: the number k comes back as k, the sine rounded at full scale 32767.
    const Check check = checkFrames(
        recorded.size() / 2, [&](std::size_t i) { return recorded[2 * i]; },
        [&](std::size_t i) { return recorded[2 * i + 1]; }, [](double right) { return static_cast<int>(right); },
        [](int k) { return std::round(static_cast<double>(leftOf(k)) * 32767.0); });
    EXPECT_GT(check.numbered, 20 * 2048);
    EXPECT_LE(check.breaks, 2) << "a late period on a loaded machine at most";
    EXPECT_EQ(check.wrongLeft, 0);
}

} // namespace
} // namespace brovane::devices

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::unsetenv("BROVANE_VST_DLL");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

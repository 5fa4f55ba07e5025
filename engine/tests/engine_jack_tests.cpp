// The engine playing into a JACK server of the test's own, heard by a JACK client of the test.

#include "engine/tests/engine_library.h"

namespace brovane::engine::testing {
namespace {

struct OnJack : ::testing::Test {
    std::unique_ptr<JackServer> server;
    std::unique_ptr<JackListener> listener;
    EngineLibrary bv;

    void SetUp() override
    {
        ::setenv("BROVANE_TEST_MODE", "1", 1);
        server = std::make_unique<JackServer>();
        ASSERT_TRUE(server->running()) << "jackd did not start";
        listener = std::make_unique<JackListener>();
        ASSERT_TRUE(listener->ok());
        ASSERT_TRUE(bv.open()) << bv.library.lastError();
    }
    void TearDown() override
    {
        if (bv.stream_close != nullptr) {
            bv.closeAllRings();
            bv.master(1.0f);
            bv.silent(0);
        }
    }

    // Keeps the ring topped up with a sine until `frames` were written; a device that stops taking frames fails the
    // test instead of holding it for ever.
    void feed(int ring, const std::vector<std::int16_t>& sine, int frames)
    {
        int written = 0;
        const int total = static_cast<int>(sine.size() / 2);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (written < frames) {
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "the device took " << written << " of " << frames << " frames";
                return;
            }
            const int chunk = std::min(1024, frames - written);
            const int offset = written % (total - 1024);
            written += bv.stream_write(ring, sine.data() + 2 * offset, chunk);
            if (bv.stream_fill(ring) > 8192)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The listener's level over the next `frames` frames while the ring keeps playing.
    double heardLevel(int ring, const std::vector<std::int16_t>& sine, std::size_t frames = 9600)
    {
        feed(ring, sine, 4800); // let the previous setting leave the pipeline
        listener->startRecording(frames);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!listener->finished()) {
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "the listener heard less than " << frames << " frames";
                return -1.0;
            }
            feed(ring, sine, 1024);
        }
        return rms(listener->left());
    }
};

TEST_F(OnJack, ARingsSineReachesTheListenerAtItsLevelAndFollowsGainAndSilence)
{
    ASSERT_EQ(bv.audio_config(u"brovane-listen", 48000, 256, 16, 0), 0);
    const int ring = bv.stream_open();
    ASSERT_EQ(ring, 0);
    EXPECT_EQ(bv.rate(), 48000);
    EXPECT_EQ(bv.exclusive(), 0);
    EXPECT_EQ(listener->engineOpens(), 1);
    const auto sine = sineFrames(48000, 0.5, 480.0); // 100 whole periods
    const double full = 0.5 / std::sqrt(2.0);

    EXPECT_NEAR(heardLevel(ring, sine), full, 0.01);
    EXPECT_NEAR(rms(listener->right()), full, 0.01);
    bv.master(0.5f);
    EXPECT_NEAR(heardLevel(ring, sine), full / 2, 0.01);
    bv.master(1.0f);
    bv.silent(1);
    bv.peak();
    EXPECT_EQ(heardLevel(ring, sine), 0.0) << "silent: the device gets zeros";
    EXPECT_NEAR(bv.peak(), 0.5f, 0.01f) << "while the mix goes on";
    bv.silent(0);
    EXPECT_TRUE(eventually([&] { return bv.pull_frames() == 256; }));
    EXPECT_GT(bv.latency(), 0.0f);
}

// A client of the test's own that, once asked, spends several periods inside one process call: the server's cycle
// ends late and it tells every client of the xrun.
class LateClient {
  public:
    LateClient()
    {
        client_ = jack_client_open(::brovane::platform::ownJackClientName("brovane-late").c_str(), JackNoStartServer,
                                   nullptr);
        if (client_ == nullptr)
            return;
        jack_set_process_callback(client_, &LateClient::process, this);
        jack_activate(client_);
    }
    ~LateClient()
    {
        if (client_ != nullptr) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    LateClient(const LateClient&) = delete;
    LateClient& operator=(const LateClient&) = delete;

    bool ok() const { return client_ != nullptr; }
    void beLate() { m_late.store(true); }

  private:
    static int process(jack_nframes_t, void* self)
    {
        if (static_cast<LateClient*>(self)->m_late.exchange(false))
            std::this_thread::sleep_for(std::chrono::milliseconds(40)); // some 7 periods of 256 frames
        return 0;
    }

    jack_client_t* client_ = nullptr;
    std::atomic<bool> m_late{false};
};

// The device's xruns are the server's, as every client hears them: a ring read dry again and again adds none, a
// cycle that ends late adds one. The listener hears the same server, so it counts whatever a loaded machine adds.
TEST_F(OnJack, TheDevicesXrunsAreTheServersNotTheRingsShortReads)
{
    LateClient late;
    ASSERT_TRUE(late.ok());
    EXPECT_EQ(bv.xruns(), -1) << "no device runs yet";
    ASSERT_EQ(bv.audio_config(u"brovane-listen", 48000, 256, 16, 0), 0);
    const int ring = bv.stream_open();
    ASSERT_EQ(ring, 0);
    ASSERT_TRUE(eventually([&] { return bv.since_pull_us() >= 0 && bv.xruns() >= 0; }))
        << "a JACK server tells its xruns";
    const int deviceBefore = bv.xruns();
    const int serverBefore = listener->xruns();
    const auto same = [&] { return bv.xruns() - deviceBefore == listener->xruns() - serverBefore; };

    // Short bursts with gaps longer than they play: the ring runs dry after each.
    const auto burst = sineFrames(512, 0.25);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(bv.stream_write(ring, burst.data(), 512), 512);
        ASSERT_TRUE(eventually([&] { return bv.stream_fill(ring) == 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(bv.stream_under(ring), 8);
    EXPECT_TRUE(eventually(same)) << bv.xruns() - deviceBefore << " against the server's "
                                  << listener->xruns() - serverBefore;

    const int beforeLate = listener->xruns();
    late.beLate();
    ASSERT_TRUE(eventually([&] { return listener->xruns() > beforeLate; })) << "the late cycle is an xrun";
    EXPECT_TRUE(eventually(same)) << bv.xruns() - deviceBefore << " against the server's "
                                  << listener->xruns() - serverBefore;
    EXPECT_GE(bv.xruns() - deviceBefore, 1);
    bv.stream_close(ring);
}

// What the listener heard with the device's idle stretches taken out: the frames the ring delivered, in order, as
// the runs between idle stretches.
std::vector<std::vector<float>> deliveredRuns(const std::vector<float>& heard)
{
    // A sine at these rates never holds two samples in a row at zero; an idle device sends runs of zeros.
    const auto zeroAt = [&](std::size_t i) { return i < heard.size() && std::fabs(heard[i]) < 1e-6f; };
    std::vector<std::vector<float>> runs(1);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const bool idle = zeroAt(i) && ((i > 0 && zeroAt(i - 1)) || zeroAt(i + 1));
        if (!idle)
            runs.back().push_back(heard[i]);
        else if (!runs.back().empty())
            runs.emplace_back();
    }
    if (runs.back().empty())
        runs.pop_back();
    return runs;
}

// Upward zero crossings of the tone inside the runs, counted separately for the first `split` delivered frames and
// the rest; a crossing is never counted across an idle stretch, where the sine was cut, nor in the converter's faint
// ringing before and after the tone (a step of the tone through zero is far larger).
std::pair<int, int> upwardZeroCrossings(const std::vector<std::vector<float>>& runs, std::size_t split)
{
    std::pair<int, int> crossings{0, 0};
    std::size_t at = 0;
    for (const std::vector<float>& run : runs) {
        for (std::size_t i = 1; i < run.size(); ++i)
            if (run[i - 1] < 0.0f && run[i] >= 0.0f && run[i] - run[i - 1] > 0.01f)
                ++(at + i < split ? crossings.first : crossings.second);
        at += run.size();
    }
    return crossings;
}

TEST_F(OnJack, At44100TheRingIsConvertedAndASecondOfFramesArrivesWholeAndInOrder)
{
    // Room for the whole second however slowly a loaded machine feeds it.
    listener.reset();
    listener = std::make_unique<JackListener>(::brovane::platform::ownJackClientName("brovane-listen"), 48000 * 30);
    ASSERT_TRUE(listener->ok());
    ASSERT_EQ(bv.audio_config(u"brovane-listen", 44100, 512, 16, 0), 0);
    const int ring = bv.stream_open();
    ASSERT_EQ(ring, 0);
    EXPECT_EQ(bv.rate(), 44100) << "shared mode reports the asked rate";
    // Half a second at 441 Hz, then half a second at 882 Hz: which tone comes first shows the order.
    std::vector<std::int16_t> second = sineFrames(22050, 0.5, 441.0, 44100);
    const auto higher = sineFrames(22050, 0.5, 882.0, 44100);
    second.insert(second.end(), higher.begin(), higher.end());

    listener->startRecording(48000 * 30);
    int written = 0;
    ASSERT_TRUE(eventually(
        [&] {
            written += bv.stream_write(ring, second.data() + 2 * written, std::min(1024, 44100 - written));
            return written == 44100;
        },
        std::chrono::seconds(20)))
        << "the device took " << written << " of 44100 frames";
    ASSERT_TRUE(eventually([&] { return bv.stream_fill(ring) == 0; }, std::chrono::seconds(20)));
    // The last frames leave the device a few periods after the ring is empty.
    const std::size_t drained = listener->left().size();
    ASSERT_TRUE(eventually([&] { return listener->left().size() >= drained + 8 * 512; }, std::chrono::seconds(20)));

    const auto runs = deliveredRuns(listener->left());
    std::vector<float> heard;
    for (const auto& run : runs)
        heard.insert(heard.end(), run.begin(), run.end());
    EXPECT_NEAR(static_cast<double>(heard.size()), 48000.0, 480.0) << "one second at the server's 48 kHz";
    const std::size_t half = heard.size() / 2;
    const auto [lowerTone, higherTone] = upwardZeroCrossings(runs, half);
    EXPECT_NEAR(lowerTone, 220, 6) << "441 Hz first, in " << runs.size() << " runs";
    EXPECT_NEAR(higherTone, 441, 6) << "882 Hz after it";
    EXPECT_NEAR(rms(std::vector<float>(heard.begin() + 1000, heard.begin() + static_cast<long>(half) - 1000)),
                0.5 / std::sqrt(2.0), 0.02)
        << "the level survives the conversion";
}

TEST_F(OnJack, TheSameConfigurationDoesNotReopenANewRateDoes)
{
    ASSERT_EQ(bv.audio_config(u"brovane-listen", 48000, 256, 16, 1), 0);
    const int ring = bv.stream_open();
    ASSERT_EQ(ring, 0);
    EXPECT_EQ(bv.exclusive(), 0) << "a JACK server is shared: exclusive falls back";
    EXPECT_EQ(listener->engineOpens(), 1);
    EXPECT_EQ(bv.audio_config(u"brovane-listen", 48000, 256, 16, 1), 0);
    EXPECT_EQ(listener->engineOpens(), 1) << "the same configuration changes nothing";
    EXPECT_EQ(bv.audio_config(u"brovane-listen", 44100, 256, 16, 1), 0);
    EXPECT_TRUE(eventually([&] { return listener->engineOpens() == 2; }));
    EXPECT_EQ(bv.rate(), 44100);
    EXPECT_TRUE(eventually([&] { return bv.since_pull_us() >= 0; }));
}

TEST_F(OnJack, AServerThatDiesStopsTheDeviceAndARestartPlaysAgain)
{
    ASSERT_EQ(bv.audio_config(nullptr, 48000, 256, 16, 0), 0);
    const int ring = bv.stream_open();
    ASSERT_EQ(ring, 0);
    ASSERT_TRUE(eventually([&] { return bv.since_pull_us() >= 0; }));
    listener.reset();
    server->stop();
    EXPECT_TRUE(eventually([&] { return bv.since_pull_us() == -1; }));
    const auto frames = sineFrames(4800, 0.25);
    EXPECT_EQ(bv.stream_write(ring, frames.data(), 4800), 4800);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(bv.stream_fill(ring), 4800) << "nothing drains without a device";

    server->start();
    ASSERT_TRUE(server->running());
    const int second = bv.stream_open();
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(eventually([&] { return bv.since_pull_us() >= 0; }));
    EXPECT_TRUE(eventually([&] { return bv.stream_fill(ring) == 0; })) << "the first ring drains from where it stopped";
}

// A server that goes away while the device converts rates, round after round: each time the device stops, lets go
// of the lost client without hanging, and the next server plays again.
TEST_F(OnJack, AServerThatDiesWhileTheDeviceConvertsNeverHoldsTheDevice)
{
    listener.reset();
    ASSERT_EQ(bv.audio_config(nullptr, 44100, 512, 16, 0), 0);
    const auto frames = sineFrames(4410, 0.25, 440.0, 44100);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const int ring = bv.stream_open();
        ASSERT_GE(ring, 0);
        bv.stream_write(ring, frames.data(), 4410);
        ASSERT_TRUE(eventually([&] { return bv.since_pull_us() >= 0; }));
        server->stop();
        ASSERT_TRUE(eventually([&] { return bv.since_pull_us() == -1; })) << "the device still runs";
        bv.stream_close(ring);
        server->start();
        ASSERT_TRUE(server->running());
    }
}

} // namespace
} // namespace brovane::engine::testing

// Audio output through the stand-in engine's ring and pull clock, on the hand clock.
#include "app/devices/audio_midi_settings.h"
#include "app/devices/audio_output.h"
#include "app/devices/engine_binding.h"
#include "app/devices/tests/audio_fakes.h"
#include "app/devices/tests/audio_midi_fixture.h"
#include "app/devices/tests/engine/stub_fixture.h"
#include "app/shell/heavy_screen.h"

#include <gtest/gtest.h>

#include <cstring>

namespace brovane::devices {
namespace {

using test::resetStub;
using test::stub;

struct EngineStream : ::testing::Test {
    testing::ManualUiThread ui;
    test::FakeWaveOut wave;
    test::HandClock clock{ui};
    std::vector<std::string> errors;
    int renders = 0;

    void SetUp() override
    {
        resetStub();
        ASSERT_TRUE(engineAvailable());
        setAudioEnvironment({&ui, &wave, &clock, nullptr, [this](const shell::FailureText& e) {
                                 errors.push_back(shell::fillPlaceholders(e.source, e.params));
                             }});
        setAutoBufferEnabled(false);
        setOutputVolume(1.0);
        shell::setHeavyScreenOpen(false);
    }
    void TearDown() override
    {
        setAudioEnvironment({});
        setAutoBufferEnabled(true);
        setOutputVolume(1.0);
    }
    AudioRenderCallback counting(std::int16_t value = 100)
    {
        return [this, value](std::int16_t* s, std::size_t n) {
            ++renders;
            std::fill(s, s + n, value);
        };
    }
    std::shared_ptr<AudioOutput> started(std::uint32_t position = platform::kWaveMapper)
    {
        auto out = openAudioOutput(16, position, 512, 48000);
        out->start(counting());
        return out;
    }
};

TEST_F(EngineStream, TheBlockTheDeviceTakesPerPull)
{
    struct Case {
        const char* what;
        int asioOn, asioFrames, exclusive;
        float latencyMs;
        int block;
    };
    for (const Case& k : std::vector<Case>{{"shared: from the device latency", 0, 0, 0, 10.6667f, 512},
                                           {"exclusive: the buffer asked", 0, 0, 1, 3.0f, 512},
                                           {"ASIO running: its buffer", 1, 256, 1, 3.0f, 256},
                                           {"no figure: the buffer asked", 0, 0, 0, 0.0f, 512},
                                           {"never under 128", 0, 0, 0, 1.0f, 128},
                                           {"a long device period", 0, 0, 0, 40.0f, 1920}}) {
        resetStub();
        stub().asioOn = k.asioOn;
        stub().asioFrames = k.asioFrames;
        stub().exclusiveActive = k.exclusive;
        stub().latencyMs = k.latencyMs;
        auto out = started();
        EXPECT_TRUE(out->isEngineStream());
        EXPECT_EQ(out->block(), k.block) << k.what;
        out->close();
    }
}

TEST_F(EngineStream, FramesWantedFollowThePullClock)
{
    struct Case {
        const char* what;
        int sincePull, pullFrames, wanted;
    };
    stub().latencyMs = 10.6667f; // block 512
    stub().capacity = 0;         // the ring takes nothing: the rule alone is seen
    auto out = started();
    ASSERT_EQ(out->target(), 192);
    for (const Case& k : std::vector<Case>{{"device not running", -1, 0, 512 + 192},
                                           {"tiny pulls count as 16", -1, 8, 16 + 192},
                                           {"next pull further away than the target", 0, 512, 0},
                                           {"one pull due within the target", 8000, 512, 512},
                                           {"two small pulls within the target", 2000, 128, 256}}) {
        stub().sincePullUs = k.sincePull;
        stub().pullFrames = k.pullFrames;
        EXPECT_EQ(out->framesWanted(), k.wanted) << k.what;
    }
}

TEST_F(EngineStream, ThePumpFillsInBlocksOf128UntilTheRingIsFull)
{
    stub().latencyMs = 10.6667f;
    auto out = started();
    // Device not running: 512 + 192 frames wanted, six blocks.
    EXPECT_EQ(stub().writes, 6);
    EXPECT_EQ(stub().fill, 768);
    EXPECT_EQ(renders, 6);
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(stub().writes, 6) << "full enough";
    // The device plays 400 frames; the next tick tops the ring up again.
    stub().fill -= 400;
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(stub().fill, 368 + 3 * 128);
    // A ring that takes fewer than 128 frames stops the filling until the next tick.
    stub().fill = 0;
    stub().acceptLimit = 100;
    const int before = stub().writes;
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(stub().writes, before + 1);
    EXPECT_EQ(stub().fill, 100);
}

TEST_F(EngineStream, DropoutsAreTheDevicesOwnXrunsAndStartAgainWhenTheDeviceRestarts)
{
    stub().capacity = 0;
    stub().xruns = 7; // the library's count from devices before this output
    auto out = started();
    ui.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(out->dropouts(), 0);
    // Short reads of the ring are the pump's own measure: they are no dropout of the device.
    stub().underruns = 3;
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(out->underruns(), 3);
    EXPECT_EQ(out->dropouts(), 0);
    stub().xruns = 9;
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(out->dropouts(), 2);
    // The configuration it runs with, sent again, restarts nothing.
    configureEngineAudio(std::string(), 48000, 512, 16, true);
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(out->underruns(), 3);
    EXPECT_EQ(out->dropouts(), 2);
    // Another buffer restarts the device: the library's counts go on, the ones shown start again.
    configureEngineAudio(std::string(), 48000, 256, 16, true);
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(out->underruns(), 0);
    EXPECT_EQ(out->dropouts(), 0);
    stub().underruns = 5;
    stub().xruns = 10;
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(out->underruns(), 2);
    EXPECT_EQ(out->dropouts(), 1);
    // A device that does not tell its xruns has no dropout figure, whatever the ring found.
    stub().xruns = -1;
    stub().underruns = 8;
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(out->dropouts(), std::nullopt);
    // A new output counts its own from 0.
    out->close();
    stub().underruns = 0;
    stub().xruns = 10;
    auto next = started();
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(next->underruns(), 0);
    EXPECT_EQ(next->dropouts(), 0);
}

struct EngineStreamPage : EngineStream, test::AudioMidiFixture {};

TEST_F(EngineStreamPage, OneLatencyFigureOfTheRunningSoundAndItsDropoutsNamed)
{
    stub().latencyMs = 10.6667f; // the card's part
    stub().capacity = 0;
    auto out = started(); // 512 frames at 48 kHz, a queue of 192 frames
    AudioMidiSettingsState state(page.context, devices());
    state.setBufferFrames(512);
    state.setSampleRate(48000);
    EXPECT_EQ(showText(state.outputLatencyLine(), page.translator),
              "Vonesa e daljes: 14.7 ms = karta 10.7 ms + radha e programit 4.0 ms (buffer 512 mostra, me zërin në "
              "punë). Buffer më i vogël = vonesë më e ulët, por kërkon më shumë nga kompjuteri; nëse dëgjohen "
              "kërcitje, rrite buffer-in.");
    ASSERT_TRUE(state.runningLine());
    EXPECT_EQ(showText(*state.runningLine(), page.translator).find("Ndërprerje"), std::string::npos)
        << "no dropouts, no word of them";
    // The ring read short of frames many times while the device told of no xrun: still no dropout.
    stub().xruns = 0;
    stub().underruns = 291;
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(showText(*state.runningLine(), page.translator).find("Ndërprerje"), std::string::npos);
    stub().xruns = 2;
    ui.advance(std::chrono::milliseconds(1));
    page.translator.setLanguage("en");
    const std::string running = showText(*state.runningLine(), page.translator);
    EXPECT_NE(running.find("Sound dropouts since the card started: 2 (times the card ran out of ready sound"),
              std::string::npos)
        << running;
    // Another buffer chosen but not saved: the figure is the estimate for it, said to be one.
    state.setBufferFrames(256);
    const std::string estimate = showText(state.outputLatencyLine(), page.translator);
    EXPECT_EQ(estimate.rfind("Output latency: about 13.3 ms, estimated from the buffer of 256 samples.", 0), 0u)
        << estimate;
    page.translator.setLanguage("sq");
    out->close();
}

TEST_F(EngineStream, MarginGrowsWithUnderrunsAndShrinksAfterTwentyQuietSeconds)
{
    stub().latencyMs = 10.6667f;
    stub().capacity = 0;
    auto out = started();
    stub().underruns = 1;
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(out->margin(), 128);
    stub().underruns = 2;
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(out->margin(), 256);
    EXPECT_EQ(out->underruns(), 2);
    EXPECT_EQ(out->target(), std::min(256 + 192, 512 + 128));
    ui.advance(std::chrono::milliseconds(20'000));
    EXPECT_EQ(out->margin(), 256) << "not before 20 s have passed";
    ui.advance(std::chrono::milliseconds(2));
    EXPECT_EQ(out->margin(), 192);
    // Never more than one block.
    for (int u = 3; u < 10; ++u) {
        stub().underruns = u;
        ui.advance(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(out->margin(), 512);
}

TEST_F(EngineStream, RenderCostRaisesTheTarget)
{
    stub().latencyMs = 10.6667f;
    auto out = openAudioOutput(16, platform::kWaveMapper, 512, 48000);
    // Each block of 128 frames (2667 µs of sound) takes 2000 µs to render.
    out->start([this](std::int16_t* s, std::size_t n) {
        clock.extra += std::chrono::microseconds(2000);
        std::fill(s, s + n, std::int16_t{0});
    });
    for (int i = 0; i < 200; ++i) {
        stub().fill = 0;
        ui.advance(std::chrono::milliseconds(1));
    }
    EXPECT_NEAR(out->renderLoad(), 0.75, 0.01);
    // 192 + ceil(0.75 x 512 x 1.25) = 672, held at the light target of block + 128.
    EXPECT_EQ(out->target(), 640);
}

TEST_F(EngineStream, TheEngineTakesTheGainWhenItCan)
{
    setOutputVolume(0.5);
    auto out = openAudioOutput(16, platform::kWaveMapper, 512, 48000);
    EXPECT_TRUE(engineAppliesMasterGain());
    EXPECT_FLOAT_EQ(stub().master, 0.5f);
    out->start(counting(-3));
    EXPECT_EQ(stub().lastBlock[0], -3) << "samples leave unscaled";
}

TEST_F(EngineStream, ABusyAsioDriverStillPlaysOnTheDefaultDevice)
{
    stub().asioCount = 1;
    std::strcpy(stub().asioNames[0], "Fake ASIO");
    std::strcpy(stub().failPrefix, "ASIO: ");
    ASSERT_EQ(listAudioOutputDevices(), (std::vector<std::string>{"Speakers", "ASIO: Fake ASIO"}));
    auto out = openAudioOutput(24, 1, 256, 44100);
    EXPECT_TRUE(out->isEngineStream());
    EXPECT_EQ(stub().openCalls, 2);
    EXPECT_STREQ(stub().device, "");
    EXPECT_EQ(stub().bits, 24);
    EXPECT_EQ(failedAsioDevice(), std::string("ASIO: Fake ASIO"));
    EXPECT_TRUE(out->notAsio());
    out->close();
    // A later good open forgets the failed driver.
    stub().failPrefix[0] = 0;
    auto good = openAudioOutput(16, 1, 256, 44100);
    EXPECT_FALSE(good->notAsio());
    EXPECT_EQ(failedAsioDevice(), std::nullopt);
}

TEST_F(EngineStream, NoStreamAtAllFallsBackToWaveOutputOnTheSamePosition)
{
    wave.list = {std::string("Speakers"), std::nullopt, std::string("USB Audio")};
    stub().failAll = 1;
    auto out = openAudioOutput(16, 1, 512, 48000);
    EXPECT_FALSE(out->isEngineStream());
    EXPECT_EQ(wave.openedIds, std::vector<std::uint32_t>{2});
    EXPECT_STREQ(stub().device, "USB Audio");
}

TEST_F(EngineStream, CurrentOutputIsPushedAndPopped)
{
    stub().latencyMs = 10.6667f;
    auto a = started();
    EXPECT_EQ(currentAudioOutput(), a);
    auto b = started();
    EXPECT_EQ(currentAudioOutput(), b);
    b->close();
    EXPECT_EQ(currentAudioOutput(), a);
    a->close();
    EXPECT_EQ(currentAudioOutput(), nullptr);
    // A previous output that closed in between is not brought back.
    auto c = started();
    auto d = started();
    c->close();
    d.reset();
    EXPECT_EQ(currentAudioOutput(), nullptr);
}

TEST_F(EngineStream, NothingPumpsAfterClose)
{
    stub().latencyMs = 10.6667f;
    auto out = started();
    out->close();
    out->close();
    EXPECT_EQ(stub().closeCalls, 1);
    EXPECT_EQ(ui.activeTimers(), 0u);
    const int before = renders;
    stub().fill = 0;
    ui.advance(std::chrono::milliseconds(10));
    out->pumpEngineStream();
    EXPECT_EQ(renders, before);
}

TEST_F(EngineStream, AThrowingCallbackIsReportedAndPumpingGoesOn)
{
    stub().latencyMs = 10.6667f;
    auto out = openAudioOutput(16, platform::kWaveMapper, 512, 48000);
    int calls = 0;
    out->start([&](std::int16_t* s, std::size_t n) {
        if (++calls == 1)
            throw std::runtime_error("synth failed");
        std::fill(s, s + n, std::int16_t{1});
    });
    EXPECT_EQ(errors, std::vector<std::string>{"synth failed"});
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(out->closed());
    EXPECT_GT(stub().fill, 0);
}

TEST_F(EngineStream, LatencyFigures)
{
    stub().latencyMs = 10.0f;
    stub().capacity = 0;
    auto out = started();
    EXPECT_DOUBLE_EQ(out->queueMs(), 4.0);
    EXPECT_DOUBLE_EQ(out->deviceLatencyMs(), 10.0);
    EXPECT_DOUBLE_EQ(out->latencyMs(), 14.0);
}

TEST_F(EngineStream, HeavyScreensAimAtTheHeavyTargetWithTheAutomaticBuffer)
{
    setAutoBufferEnabled(true);
    measuredStallsMs() = {0.0, 100.0};
    shell::setHeavyScreenOpen(true);
    stub().latencyMs = 10.6667f;
    stub().capacity = 0;
    auto out = started();
    ASSERT_NE(out->autoBuffer(), nullptr);
    ui.advance(std::chrono::milliseconds(1));
    // The stored 100 ms stall asks for 5824 frames; the heavy target is 60 ms at 48000.
    EXPECT_EQ(out->target(), 2880);
    out->setIgnoreHeavyScreens(true);
    shell::setHeavyScreenOpen(false);
    measuredStallsMs() = {0.0, 0.0};
}

} // namespace
} // namespace brovane::devices

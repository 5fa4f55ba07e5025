// The render thread: steps run there without the UI thread turning, a removed step is over when remove() returns,
// an output with a render gate refills its device from there and leaves the engine alone while the UI holds the
// gate, and the synth port's messages reach the engine in the order they were sent, before any held access.
#include "app/devices/audio_output.h"
#include "app/devices/engine_binding.h"
#include "app/devices/render_thread.h"
#include "app/devices/virtual_outputs.h"
#include "audio_fakes.h"
#include "fake_synth_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace brovane::devices {
namespace {

using namespace std::chrono_literals;

// Waits for `passes` more rounds of the render thread; false when it has stopped making them.
bool waitPasses(RenderThread& thread, std::uint64_t passes)
{
    const std::uint64_t until = thread.passes() + passes;
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (thread.passes() < until) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

TEST(RenderThread, StepsRunUntilRemovedAndARemovedStepIsOverWhenRemoveReturns)
{
    RenderThread thread;
    std::atomic<int> quick{0};
    std::atomic<int> slow{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> sawRenderThread{false};
    const auto a = thread.add([&] {
        ++quick;
        sawRenderThread = thread.onRenderThread();
    });
    // A step that takes its time: removing it must wait for the round it is in.
    const auto b = thread.add([&] {
        inside = true;
        std::this_thread::sleep_for(5ms);
        ++slow;
        inside = false;
    });
    EXPECT_EQ(thread.stepCount(), 2u);
    ASSERT_TRUE(waitPasses(thread, 3));
    EXPECT_GE(quick.load(), 3);
    EXPECT_TRUE(sawRenderThread.load());
    EXPECT_FALSE(thread.onRenderThread());

    while (!inside.load())
        std::this_thread::sleep_for(100us);
    thread.remove(b);
    EXPECT_FALSE(inside.load()) << "remove() returned while its step still ran";
    const int slowAfter = slow.load();
    const int quickAfter = quick.load();
    ASSERT_TRUE(waitPasses(thread, 3));
    EXPECT_EQ(slow.load(), slowAfter);
    EXPECT_GT(quick.load(), quickAfter); // the other step goes on

    thread.remove(a);
    thread.remove(a); // a second removal does nothing
    EXPECT_EQ(thread.stepCount(), 0u);
    // With nothing to run the thread has ended; a new step starts it again.
    const int last = quick.load();
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(quick.load(), last);
    const auto c = thread.add([&] { ++quick; });
    ASSERT_TRUE(waitPasses(thread, 2));
    EXPECT_GT(quick.load(), last);
    thread.remove(c);
}

struct RenderingOutput : ::testing::Test {
    testing::ManualUiThread ui; // never turned: whatever plays here plays from the render thread
    test::PlayingWaveOut wave;

    void SetUp() override
    {
        ASSERT_FALSE(engineAvailable());
        AudioEnvironment environment{&ui, &wave, nullptr, nullptr, nullptr};
        environment.renderThread = true;
        setAudioEnvironment(std::move(environment));
    }
    void TearDown() override { setAudioEnvironment({}); }
};

TEST_F(RenderingOutput, AGatedOutputRefillsFromTheRenderThreadAndWaitsWhileTheGateIsHeld)
{
    auto output = openAudioOutput(16, platform::kWaveMapper, 256, 48000);
    auto gate = std::make_shared<std::recursive_mutex>();
    std::atomic<int> renders{0};
    std::atomic<bool> started{false};
    std::atomic<bool> offRenderThread{false};
    output->start(
        [&](std::int16_t* samples, std::size_t count) {
            ++renders;
            // The first fill is the start's own, on the caller's thread; every later one is the render thread's.
            if (started && !RenderThread::shared().onRenderThread())
                offRenderThread = true;
            std::fill(samples, samples + count, std::int16_t{7});
        },
        gate);
    started = true;
    ASSERT_TRUE(output->onRenderThread());
    RenderThread& thread = RenderThread::shared();
    ASSERT_TRUE(waitPasses(thread, 5));
    EXPECT_GT(renders.load(), static_cast<int>(output->bufferCount()));
    EXPECT_FALSE(offRenderThread.load());
    EXPECT_EQ(wave.lastPeak.load(), 7);
    EXPECT_EQ(ui.activeTimers(), 0u);

    {
        // While the UI holds the gate, no round renders: the render thread tries and comes back.
        const std::lock_guard held(*gate);
        ASSERT_TRUE(waitPasses(thread, 2)); // a round that began before the lock has ended
        const int during = renders.load();
        ASSERT_TRUE(waitPasses(thread, 10));
        EXPECT_EQ(renders.load(), during);
    }
    const int released = renders.load();
    ASSERT_TRUE(waitPasses(thread, 5));
    EXPECT_GT(renders.load(), released);

    output->close();
    const int closed = renders.load();
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(renders.load(), closed) << "a closed output rendered";
}

TEST_F(RenderingOutput, WithoutAGateOrWithTheRenderThreadOffTheOutputRidesTheUiTimers)
{
    for (const bool gated : {false, true}) {
        SCOPED_TRACE(gated);
        AudioEnvironment environment{&ui, &wave, nullptr, nullptr, nullptr};
        environment.renderThread = !gated; // gated: the thread is off; ungated: no gate to hold
        setAudioEnvironment(std::move(environment));
        auto output = openAudioOutput(16, platform::kWaveMapper, 256, 48000);
        std::atomic<int> renders{0};
        const auto render = [&](std::int16_t* samples, std::size_t count) {
            ++renders;
            std::fill(samples, samples + count, std::int16_t{1});
        };
        output->start(render, gated ? std::make_shared<std::recursive_mutex>() : nullptr);
        EXPECT_FALSE(output->onRenderThread());
        const int started = renders.load();
        std::this_thread::sleep_for(10ms);
        EXPECT_EQ(renders.load(), started); // nothing without the UI thread
        ui.advance(std::chrono::milliseconds(20));
        EXPECT_GT(renders.load(), started);
        output->close();
        EXPECT_EQ(ui.activeTimers(), 0u);
    }
}

TEST_F(RenderingOutput, ThePortsMessagesReachTheEngineInOrderBeforeAnyHeldAccess)
{
    std::vector<MidiMessage> heard; // written under the guard only
    auto engine = std::make_unique<test::FakeSynthEngine>();
    engine->log = &heard;
    auto guard = std::make_shared<synth_model::EngineGuard>(*engine);
    auto output = openAudioOutput(16, platform::kWaveMapper, 256, 48000);
    output->start(guardedEngineRender(guard), renderGateOf(guard));
    ASSERT_TRUE(output->onRenderThread());
    SynthMidiPort port(std::move(engine), output, nullptr, false, guard);

    // A run of notes and controllers, a message too long for a record (handed over under the lock), and more.
    std::vector<MidiMessage> sent;
    for (int i = 0; i < 300; ++i) {
        sent.push_back({0x90, static_cast<std::uint8_t>(i % 128), 100});
        sent.push_back({0xB1, 7, static_cast<std::uint8_t>(i % 128)});
        if (i == 150)
            sent.push_back({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
        if (i == 200)
            sent.push_back({0x91, 60, 100, 2}); // a note with its layer kind
    }
    for (const MidiMessage& message : sent)
        port.send(message);
    {
        // Whatever the render thread has not yet taken is played in before the access is handed out.
        const synth_model::EngineAccess access = port.access();
        EXPECT_EQ(heard, sent);
        access->masterVolume = 0.5;
    }
    // The render thread drains what comes later on its own.
    port.send({0x80, 1, 0});
    ASSERT_TRUE(waitPasses(RenderThread::shared(), 5));
    {
        const synth_model::EngineAccess access = port.access();
        ASSERT_EQ(heard.size(), sent.size() + 1);
        EXPECT_EQ(heard.back(), (MidiMessage{0x80, 1, 0}));
    }
    port.close();
    EXPECT_TRUE(output->closed());
}

TEST_F(RenderingOutput, SettingsHandedOverByPointerReachTheEngineWhileTheUiHoldsNothing)
{
    auto engine = std::make_unique<test::FakeSynthEngine>();
    test::FakeSynthEngine& heard = *engine;
    auto guard = std::make_shared<synth_model::EngineGuard>(*engine);
    auto output = openAudioOutput(16, platform::kWaveMapper, 256, 48000);
    output->start(guardedEngineRender(guard), renderGateOf(guard));
    ASSERT_TRUE(output->onRenderThread());
    SynthMidiPort port(std::move(engine), output, nullptr, false, guard);
    RenderThread& thread = RenderThread::shared();
    ASSERT_TRUE(waitPasses(thread, 3));
    EXPECT_EQ(heard.heardMasterVolume.load(), 0.7); // the engine's own until a change
    EXPECT_EQ(guard->settingsTaken(), 0u);

    // A change made while another thread holds the gate: it returns without the gate, and the engine takes it
    // once the gate is free.
    std::atomic<bool> held{false};
    std::atomic<bool> changed{false};
    std::atomic<bool> gaveUp{false};
    std::thread holder([&] {
        const std::lock_guard lock(guard->mutex());
        held = true;
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!changed && !(gaveUp = std::chrono::steady_clock::now() > until))
            std::this_thread::sleep_for(100us);
    });
    while (!held)
        std::this_thread::sleep_for(100us);
    guard->changeSettings([](synth_model::EngineSettings& s) {
        s.masterVolume = 0.25;
        s.effects.room = 0.5;
    });
    changed = true;
    holder.join();
    EXPECT_FALSE(gaveUp.load()) << "the change waited for the gate";
    EXPECT_EQ(guard->settings().masterVolume, 0.25);
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (heard.heardMasterVolume.load() != 0.25 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(200us);
    EXPECT_EQ(heard.heardMasterVolume.load(), 0.25);
    EXPECT_EQ(heard.heardRoom.load(), 0.5);
    EXPECT_EQ(guard->settingsTaken(), 1u);

    // A run of changes, as a dragged knob makes them: each builds on the one before, the engine ends on the last,
    // and the UI keeps only the records the engine may still read.
    for (int i = 1; i <= 200; ++i) {
        guard->changeSettings([i](synth_model::EngineSettings& s) { s.harmonyLevel = i / 200.0; });
        if (i % 20 == 0)
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(waitPasses(thread, 3));
    EXPECT_EQ(guard->settingsTaken(), 201u);
    guard->changeSettings([](synth_model::EngineSettings& s) { s.isoPadLevel = 0.5; });
    EXPECT_LE(guard->settingsKept(), 2u);
    {
        // The UI's own hold sees the newest at once, whether or not a block has taken it yet.
        const synth_model::EngineAccess access = port.access();
        EXPECT_EQ(access->masterVolume, 0.25);
        EXPECT_EQ(access->harmonyLevel, 1.0);
        EXPECT_EQ(access->isoPadLevel, 0.5);
        EXPECT_EQ(access->effects.room, 0.5);
    }
    EXPECT_EQ(guard->settingsTaken(), 202u);
    port.close();
}

TEST(MidiRecordRing, KeepsOrderRefusesWhatDoesNotFitAndWrapsAround)
{
    synth_model::MidiRecordRing ring;
    std::vector<std::uint8_t> scratch;
    scratch.reserve(8);
    std::vector<std::vector<std::uint8_t>> taken;
    const auto take = [&](const std::vector<std::uint8_t>& m) { taken.push_back(m); };

    EXPECT_FALSE(ring.push({}));
    EXPECT_FALSE(ring.push({0xF0, 1, 2, 3, 0xF7}));
    EXPECT_TRUE(ring.empty());
    // Three times round the ring, filling it to the brim each time.
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < synth_model::MidiRecordRing::capacity; ++i)
            ASSERT_TRUE(ring.push({0x90, static_cast<std::uint8_t>(i % 128), static_cast<std::uint8_t>(round + 1)}));
        EXPECT_FALSE(ring.push({0x80, 1, 0})) << "a full ring takes no more";
        taken.clear();
        const auto* before = scratch.data();
        ring.drain(scratch, take);
        EXPECT_EQ(scratch.data(), before) << "the scratch array was allocated again";
        ASSERT_EQ(taken.size(), synth_model::MidiRecordRing::capacity);
        EXPECT_EQ(taken.front(), (std::vector<std::uint8_t>{0x90, 0, static_cast<std::uint8_t>(round + 1)}));
        EXPECT_EQ(taken.back(), (std::vector<std::uint8_t>{0x90, 127, static_cast<std::uint8_t>(round + 1)}));
        EXPECT_TRUE(ring.empty());
    }
}

} // namespace
} // namespace brovane::devices

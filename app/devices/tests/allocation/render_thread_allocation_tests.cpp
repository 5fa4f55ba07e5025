// The render thread's steady path allocates nothing: an output with a render gate refilling its wave device, the
// engine's messages drained from the port's ring before each block, while the test thread plays notes into the
// port. This program counts every allocation made off the test's own thread, so it runs on its own.
#include "app/devices/audio_output.h"
#include "app/devices/render_thread.h"
#include "app/devices/tests/audio_fakes.h"
#include "app/devices/virtual_outputs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "testing/allocation_hooks.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
thread_local bool onTestThread = false;
} // namespace

void brovaneNoteAllocation()
{
    if (counting.load(std::memory_order_relaxed) && !onTestThread)
        allocations.fetch_add(1, std::memory_order_relaxed);
}

namespace brovane::devices {
namespace {

using namespace std::chrono_literals;

TEST(RenderThreadAllocation, TheRefillAndTheRingsDrainAllocateNothing)
{
    onTestThread = true;
    testing::ManualUiThread ui;
    test::PlayingWaveOut wave;
    AudioEnvironment environment{&ui, &wave, nullptr, nullptr, nullptr};
    environment.renderThread = true;
    setAudioEnvironment(std::move(environment));

    auto engine = std::make_unique<test::FakeSynthEngine>();
    auto guard = std::make_shared<synth_model::EngineGuard>(*engine);
    auto output = openAudioOutput(16, platform::kWaveMapper, 256, 48000);
    output->start(guardedEngineRender(guard), renderGateOf(guard));
    ASSERT_TRUE(output->onRenderThread());
    SynthMidiPort port(std::move(engine), output, nullptr, false, guard);
    RenderThread& thread = RenderThread::shared();
    const auto passes = [&thread](std::uint64_t more) {
        const std::uint64_t until = thread.passes() + more;
        while (thread.passes() < until)
            std::this_thread::sleep_for(200us);
    };
    passes(5); // the thread's own start is behind it

    // The counter sees what it must: an allocation on another thread.
    counting = true;
    std::thread([] {
        void* volatile p = std::malloc(16);
        std::free(p);
    }).join();
    counting = false;
    ASSERT_GE(allocations.load(), 1);
    allocations = 0;

    const int writesBefore = wave.writes.load();
    counting = true;
    const auto end = std::chrono::steady_clock::now() + 300ms;
    int note = 0;
    while (std::chrono::steady_clock::now() < end) {
        port.send({0x90, static_cast<std::uint8_t>(40 + note % 40), 100});
        port.send({0xB0, 7, static_cast<std::uint8_t>(note % 128)});
        port.send({0x80, static_cast<std::uint8_t>(40 + note % 40), 0});
        // A knob turned while it plays: a new settings record each time, taken by the render side.
        guard->changeSettings([note](synth_model::EngineSettings& s) {
            s.masterVolume = (note % 100) / 100.0;
            s.effects.room = 0.5 + (note % 40) / 100.0;
            s.effects.rtype = note % 2 == 0 ? "plate" : "ambience";
        });
        ++note;
        std::this_thread::sleep_for(1ms);
    }
    passes(3);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    // 300 ms of 256-frame buffers: the refill ran all along, and the port's messages went through the ring.
    EXPECT_GT(wave.writes.load() - writesBefore, 40);
    EXPECT_GT(note, 50);
    EXPECT_GT(guard->settingsTaken(), 40u); // the settings went through the render side all along
    port.close();
    setAudioEnvironment({});
}

} // namespace
} // namespace brovane::devices

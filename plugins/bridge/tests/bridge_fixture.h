#pragma once
// A Bridge on a segment of the test's own with a hand clock, and the app's side of that segment played by the
// test: attach, heartbeat, audio written into the ring, MIDI taken out of it.

#include "plugins/bridge/bridge.h"
#include "plugins/synth/tests/vst_fakes.h"

#include "platform/shared_memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brovane::plugins::bridge::testing {

using platform::BridgeBlock;
using synth::testing::Block;
namespace shared = platform::bridge;

struct HandClock {
    std::uint64_t now = 100000;
    std::function<void()> onSleep;
    Bridge::Ticks ticks()
    {
        return {[this] { return now; },
                [this] {
                    ++now;
                    if (onSleep)
                        onSleep();
                }};
    }
};

// The left sample of the frame of count `count`: its low 16 bits as a fraction of full scale, exact in a float, so a
// test sees which frame came out.
inline float frameMark(std::uint32_t count)
{
    return static_cast<float>(count & 0xFFFF) / 65536.0f;
}

// The app's writes, as the synth's side makes them.
struct TestApp {
    explicit TestApp(const std::string& name)
        : memory(platform::SharedMemory::open(name, sizeof(BridgeBlock))),
          block(reinterpret_cast<BridgeBlock*>(memory->data()))
    {
    }
    void attach()
    {
        shared::publish(block->appAttached, 1);
        beat();
    }
    void beat() { shared::publish(block->appHeartbeat, shared::load(block->appHeartbeat) + 1); }
    // Frames whose left sample marks their count (frameMark), so a test sees which frame came out.
    void writeFrames(std::uint32_t count)
    {
        std::uint32_t w = shared::load(block->audioWrite);
        for (std::uint32_t i = 0; i < count; ++i, ++w)
            block->audioRing[shared::audioSlot(w)] = {frameMark(w), -1.0f};
        shared::publish(block->audioWrite, w);
    }
    std::vector<platform::MidiRingEntry> takeMidi()
    {
        std::vector<platform::MidiRingEntry> taken;
        const std::uint32_t w = shared::load(block->midiWrite);
        for (std::uint32_t r = shared::load(block->midiRead); r != w; ++r)
            taken.push_back(block->midiRing[shared::midiSlot(r)]);
        shared::publish(block->midiRead, w);
        return taken;
    }
    std::unique_ptr<platform::SharedMemory> memory;
    BridgeBlock* block;
};

struct BridgeTest : ::testing::Test {
    void TearDown() override { platform::SharedMemory::remove(name); }
    // A Bridge of this test, initialised on the test's segment; the object is released at the test's end.
    Bridge& bridge()
    {
        bridges.push_back(std::unique_ptr<Bridge, void (*)(Bridge*)>(new Bridge(name, clock.ticks()),
                                                                     [](Bridge* b) { b->release(); }));
        bridges.back()->initialize(nullptr);
        return *bridges.back();
    }
    TestApp& app()
    {
        if (!m_app)
            m_app = std::make_unique<TestApp>(name);
        return *m_app;
    }
    static std::string freshName()
    {
        static int n = 0;
        return "/BrovaneBridge-test-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
    }

    std::string name = freshName();
    HandClock clock;
    std::vector<std::unique_ptr<Bridge, void (*)(Bridge*)>> bridges;
    std::unique_ptr<TestApp> m_app;
};

} // namespace brovane::plugins::bridge::testing

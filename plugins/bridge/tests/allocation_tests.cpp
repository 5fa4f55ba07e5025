// The Bridge's process call allocates nothing: the allocator's entry points are counted while it runs.
#include "plugins/bridge/tests/bridge_fixture.h"
#include "testing/allocation_hooks.h"
#include "testing/lock_hooks.h"

#include <atomic>

namespace {
// Gates both counters, so the fixture's setup and the checks go uncounted.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> locks{0};
} // namespace

void brovaneNoteLock()
{
    if (counting.load(std::memory_order_relaxed))
        locks.fetch_add(1, std::memory_order_relaxed);
}

void brovaneNoteAllocation()
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

namespace brovane::plugins::bridge::testing {
namespace {

TEST_F(BridgeTest, ProcessingAllocatesNothing)
{
    Bridge& owner = bridge();
    app().attach();
    app().writeFrames(600);
    Block block(512);
    // 2100 notes, more than the 2048 the Bridge keeps, with offsets running from 511 down to 0 and
    // round again, so they arrive out of order.
    for (int i = 0; i < 2100; ++i)
        block.events.noteOn(511 - i % 512, static_cast<Steinberg::int16>(i % 128), 0.5f);
    block.changes.add(7, {{0, 1.0}, {300, 0.5}});
    // Offline, waiting for audio that comes while it waits.
    Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kOffline, Steinberg::Vst::kSample32, 512, 48000.0};
    owner.setupProcessing(setup);
    clock.onSleep = [&] {
        app().beat();
        // Writing frames is the test app's work, so it goes uncounted. The first block leaves 88
        // of the 600 frames; the second lacks 424, which is 53 sleeps at 8 frames each.
        counting.store(false);
        app().writeFrames(8);
        counting.store(true);
    };
    counting.store(true);
    owner.process(block.data);
    owner.process(block.data);
    counting.store(false);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(locks.load(), 0);
    EXPECT_EQ(owner.pendingCount(), 2048);
    // Nobody takes the MIDI, so the ring accepts 1024 once: the first call drops 1024 and the
    // second all 2048, 3072 together.
    EXPECT_EQ(owner.block()->midiOverflows, 2u * 2048 - 1024);
}

} // namespace
} // namespace brovane::plugins::bridge::testing

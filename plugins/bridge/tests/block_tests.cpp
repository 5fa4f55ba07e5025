#include "plugins/bridge/tests/bridge_fixture.h"

#include "testing/block_cutter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <limits>

namespace brovane::plugins::bridge::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

TEST_F(BridgeTest, AFreshBlockGetsItsHeaderAndIsClaimedInTheFirstBlock)
{
    Bridge& first = bridge();
    ASSERT_NE(first.block(), nullptr);
    BridgeBlock& b = *first.block();
    EXPECT_EQ(b.magic, 0x52425642u);
    EXPECT_EQ(b.version, 2u);
    EXPECT_EQ(b.blockBytes, 139648u);
    EXPECT_EQ(b.targetLead, 1024);
    EXPECT_EQ(b.ownerToken, 0u);
    // The loaded Bridge announces its process as the producer.
    EXPECT_EQ(b.producerPid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(first.token() & 1, 1u);
    EXPECT_EQ(first.status(), BridgeStatus::appAbsent);

    // No app yet: the owner keeps the read count on the write count, sends no MIDI and stays silent.
    app().writeFrames(300);
    Block block(256);
    block.events.noteOn(0, 60, 0.5f);
    first.process(block.data);
    EXPECT_EQ(b.ownerToken, first.token());
    EXPECT_EQ(b.producerPid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(b.producerStartLow | static_cast<std::uint64_t>(b.producerStartHigh) << 32,
              platform::bridge_block::processStartTime(static_cast<std::uint32_t>(::getpid())));
    EXPECT_NE(b.producerStartLow | static_cast<std::uint64_t>(b.producerStartHigh) << 32, 0u);
    EXPECT_EQ(b.blockCounter, 1u);
    EXPECT_EQ(b.sampleRate, 48000);
    EXPECT_EQ(b.audioRead, 300u);
    EXPECT_EQ(b.midiWrite, 0u);
    EXPECT_EQ(block.energy(), 0);
    EXPECT_EQ(block.bus.silenceFlags, 3u);
}

TEST_F(BridgeTest, ASecondBridgeStaysSilentUntilTheOwnerLetsGoOrStalls)
{
    Bridge& first = bridge();
    Bridge& second = bridge();
    EXPECT_NE(first.token(), second.token());
    app().attach();
    Block one(128);
    first.process(one.data);
    Block two(128);
    two.events.noteOn(0, 60, 0.5f);
    second.process(two.data);
    BridgeBlock& b = *first.block();
    EXPECT_EQ(b.ownerToken, first.token());
    EXPECT_EQ(b.blockCounter, 1u);
    EXPECT_EQ(b.midiWrite, 0u);
    EXPECT_EQ(second.status(), BridgeStatus::otherBridge);

    // Let go: the second claims the block at its next block.
    first.setActive(false);
    EXPECT_EQ(b.ownerToken, 0u);
    second.process(two.data);
    EXPECT_EQ(b.ownerToken, second.token());
    EXPECT_EQ(b.midiWrite, 1u);

    // The second stops processing without letting go: taken over only after more than 1500 ms without counts.
    first.process(one.data);
    EXPECT_EQ(b.ownerToken, second.token());
    clock.now += 1500;
    first.process(one.data);
    EXPECT_EQ(b.ownerToken, second.token());
    clock.now += 1;
    first.process(one.data);
    EXPECT_EQ(b.ownerToken, first.token());
    // A Bridge that does not own the block changes nothing by letting go.
    second.setProcessing(false);
    EXPECT_EQ(b.ownerToken, first.token());
}

TEST_F(BridgeTest, QueuedAudioIsReadSkippedOrDroppedByHowMuchWaits)
{
    struct Case {
        std::uint32_t queued;
        float firstFrame; // the count of the first frame out; -1 for silence
        std::uint32_t readAfter;
    };
    // The app's frames start at count 100.
    const Case cases[] = {
        {8192, 100, 100 + 256},                                // no skip
        {8193, 100 + 8193 - 1024, 100 + 8193 - 1024 + 256},    // the newest 1024 remain
        {16384, 100 + 16384 - 1024, 100 + 16384 - 1024 + 256}, // the newest 1024 remain
        {16385, -1, 100 + 16385},                              // out of step: all dropped, silent
        {100, 100, 200},                                       // too little: an underrun
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued);
        name = freshName();
        bridges.clear();
        m_app.reset();
        Bridge& owner = bridge();
        BridgeBlock& b = *owner.block();
        b.audioWrite = b.audioRead = 100;
        app().attach();
        if (c.queued > BridgeBlock::audioFrames) {
            app().writeFrames(BridgeBlock::audioFrames);
            b.audioWrite += c.queued - BridgeBlock::audioFrames;
        }
        else {
            app().writeFrames(c.queued);
        }
        Block block(256);
        owner.process(block.data);
        EXPECT_EQ(b.audioRead, c.readAfter);
        EXPECT_EQ(block.left[0], c.firstFrame < 0 ? 0.0f : frameMark(static_cast<std::uint32_t>(c.firstFrame)));
        EXPECT_EQ(block.bus.silenceFlags, c.firstFrame < 0 ? 3u : 0u);
        EXPECT_EQ(b.underruns, c.queued < 256 ? 1u : 0u);
        if (c.queued == 100) {
            EXPECT_EQ(block.left[99], frameMark(199));
            EXPECT_EQ(block.right[99], -1.0f);
            EXPECT_EQ(block.left[100], 0.0f);
        }
        platform::SharedMemory::remove(name);
    }
}

TEST_F(BridgeTest, AFullMidiRingDropsAndCountsTheRestAndTheAppDrainsIt)
{
    Bridge& owner = bridge();
    app().attach();
    Block block(64);
    for (int i = 0; i < 1025; ++i)
        block.events.noteOn(0, static_cast<int16>(i % 128), 0.5f);
    owner.process(block.data);
    BridgeBlock& b = *owner.block();
    EXPECT_EQ(b.midiWrite, 1024u);
    EXPECT_EQ(b.midiOverflows, 1u);
    const auto taken = app().takeMidi();
    ASSERT_EQ(taken.size(), 1024u);
    EXPECT_EQ(taken[1023].message, 0x90u | (1023 % 128) << 8 | 64u << 16);
}

TEST_F(BridgeTest, FrameTimesAddTheOffsetToTheFramesBeforeAndWrap)
{
    Bridge& owner = bridge();
    app().attach();
    Block block(64);
    block.events.noteOn(10, 60, 0.5f);
    block.events.noteOn(-5, 61, 0.5f);
    owner.collectEvents(block.data);
    owner.exchange(4294967290u, nullptr, nullptr, 64, false);
    const auto taken = app().takeMidi();
    ASSERT_EQ(taken.size(), 2u);
    // Ordered by offset: the negative one counts as 0.
    EXPECT_EQ(taken[0].frameTime, 4294967290u);
    EXPECT_EQ(taken[1].frameTime, 4u);
}

TEST_F(BridgeTest, ABlockLeftByAnEarlierBridgeGoesOnFromItsCounts)
{
    {
        auto earlier = platform::SharedMemory::create(name, sizeof(BridgeBlock));
        auto* b = reinterpret_cast<BridgeBlock*>(earlier->data());
        b->magic = BridgeBlock::magicWord;
        b->version = 2;
        b->blockBytes = sizeof(BridgeBlock);
        b->targetLead = 1024;
        b->midiWrite = b->midiRead = 4294967295u;
        b->blockCounter = 77;
        b->audioWrite = b->audioRead = 5000;
    }
    Bridge& later = bridge();
    app().attach();
    Block block(64);
    block.events.noteOn(0, 60, 0.5f);
    block.events.noteOn(0, 62, 0.5f);
    later.process(block.data);
    BridgeBlock& b = *later.block();
    EXPECT_EQ(b.blockCounter, 78u);
    EXPECT_EQ(b.midiWrite, 1u); // wrapped past 2^32
    const auto taken = app().takeMidi();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1].message & 0xFF00, 62u << 8);
}

TEST_F(BridgeTest, ABlockWithoutTheMagicIsInitialisedOnlyInItsHeader)
{
    {
        auto stale = platform::SharedMemory::create(name, sizeof(BridgeBlock));
        auto* b = reinterpret_cast<BridgeBlock*>(stale->data());
        b->version = 9;
        b->targetLead = 5;
        b->audioWrite = 40;
    }
    Bridge& owner = bridge();
    BridgeBlock& b = *owner.block();
    EXPECT_EQ(b.magic, BridgeBlock::magicWord);
    EXPECT_EQ(b.version, 2u);
    EXPECT_EQ(b.targetLead, 1024);
    EXPECT_EQ(b.audioWrite, 40u);
}

// A block of the first layout, or of another size, carries the magic but not what this Bridge writes: its header
// is written afresh, so the app never reads it as ours.
TEST_F(BridgeTest, ABlockOfAnotherLayoutGetsTheHeaderOfThisOne)
{
    struct Case {
        std::uint32_t version;
        std::uint32_t bytes;
    };
    for (const Case c : {Case{1, 0}, Case{2, 4096}, Case{7, sizeof(BridgeBlock)}}) {
        SCOPED_TRACE(c.version);
        {
            auto older = platform::SharedMemory::create(name, sizeof(BridgeBlock));
            auto* b = reinterpret_cast<BridgeBlock*>(older->data());
            b->magic = BridgeBlock::magicWord;
            b->version = c.version;
            b->blockBytes = c.bytes;
            b->targetLead = 5;
            b->producerPid = 12345;
        }
        Bridge& owner = bridge();
        BridgeBlock& b = *owner.block();
        EXPECT_EQ(b.version, 2u);
        EXPECT_EQ(b.blockBytes, sizeof(BridgeBlock));
        EXPECT_EQ(b.targetLead, 1024);
        EXPECT_EQ(b.producerPid, static_cast<std::uint32_t>(::getpid()));
        // The Bridge that goes takes its announcement along.
        const auto view = platform::SharedMemory::open(name, sizeof(BridgeBlock));
        ASSERT_NE(view, nullptr);
        owner.terminate();
        EXPECT_EQ(view->loadWord(platform::bridge_block::producerPid), 0u);
        platform::SharedMemory::remove(name);
    }
}

// What the other side wrote reaches the DAW only as audio within full scale.
TEST_F(BridgeTest, TheRingsSamplesAreMadeSafeBeforeTheDawGetsThem)
{
    struct Case {
        float written;
        float heard;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases{{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                                  {-std::numeric_limits<float>::signaling_NaN(), 0.0f},
                                  {inf, 0.0f},
                                  {-inf, 0.0f},
                                  {1e30f, 1.0f},
                                  {-1e30f, -1.0f},
                                  {1.0000001f, 1.0f},
                                  {-0.75f, -0.75f},
                                  {1e-40f, 1e-40f},
                                  {1.0f, 1.0f}};
    Bridge& owner = bridge();
    app().attach();
    BridgeBlock& b = *owner.block();
    std::uint32_t w = b.audioWrite;
    for (const Case& c : cases)
        b.audioRing[shared::audioSlot(w++)] = {c.written, -c.written};
    shared::publish(b.audioWrite, w);
    Block block(static_cast<int>(cases.size()));
    owner.process(block.data);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(block.left[i], cases[i].heard);
        EXPECT_EQ(block.right[i], cases[i].heard == 0.0f ? 0.0f : -cases[i].heard);
    }
}

// Another process of the user shrinks the block, or writes another header into it: the Bridge stops reading it at
// once (a read past the end would be a bus error in the DAW), stays silent and reports the channel closed.
TEST_F(BridgeTest, ABlockShrunkOrRewrittenUnderTheBridgeClosesItsChannel)
{
    for (const std::string spoil : {"shrink", "magic", "version", "size"}) {
        SCOPED_TRACE(spoil);
        Bridge& owner = bridge();
        app().attach();
        app().writeFrames(300);
        Block block(64);
        owner.process(block.data);
        ASSERT_EQ(owner.status(), BridgeStatus::connected);
        BridgeBlock& b = *owner.block();
        if (spoil == "shrink") {
            const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, 4096), 0);
            ::close(fd);
        }
        else if (spoil == "magic") {
            shared::exchange(b.magic, 0u);
        }
        else if (spoil == "version") {
            shared::exchange(b.version, 3u);
        }
        else {
            shared::exchange(b.blockBytes, 4096u);
        }
        const std::uint32_t counter = spoil == "shrink" ? 0 : shared::load(b.blockCounter);
        block.left.assign(64, 0.5f);
        EXPECT_EQ(owner.process(block.data), kResultOk);
        EXPECT_EQ(block.energy(), 0);
        EXPECT_EQ(owner.status(), BridgeStatus::channelClosed);
        if (spoil != "shrink") {
            EXPECT_EQ(shared::load(b.blockCounter), counter);
        }
        owner.terminate();
        m_app.reset();
        platform::SharedMemory::remove(name);
    }
}

// Another process of the user cuts the block to nothing at random moments while Bridges open it, process on it and
// close it, round after round: a cut may fall between the mapping and the first read of the header, or between a
// check and an access. The DAW never dies of it; the output stays silent, and a Bridge that met the cut reports its
// channel closed.
TEST_F(BridgeTest, ABlockCutToNothingAtRandomWhileBridgesOpenAndProcessItNeverEndsTheDaw)
{
    brovane::testing::BlockCutter cutter(name, 0x2545f491u);
    ASSERT_TRUE(cutter.running());
    int closed = 0;
    for (int round = 0; round < 400; ++round) {
        // Half the rounds find the block cut by the round before, half make it afresh.
        if (round % 2 == 0)
            platform::SharedMemory::remove(name);
        std::unique_ptr<Bridge, void (*)(Bridge*)> owner(new Bridge(name, clock.ticks()),
                                                         [](Bridge* b) { b->release(); });
        owner->initialize(nullptr);
        Block block(64);
        for (int call = 0; call < 40; ++call) {
            block.left.assign(64, 0.5f);
            EXPECT_EQ(owner->process(block.data), kResultOk);
            EXPECT_EQ(block.energy(), 0);
            ++clock.now;
        }
        closed += owner->status() == BridgeStatus::channelClosed ? 1 : 0;
        owner->terminate();
    }
    EXPECT_GT(closed, 0);
    EXPECT_GT(cutter.cuts(), 0u);
}

TEST_F(BridgeTest, ASegmentOthersMayWriteIsNeverUsed)
{
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, sizeof(BridgeBlock)), 0);
    ASSERT_EQ(::fchmod(fd, 0622), 0);
    ::close(fd);
    Bridge& owner = bridge();
    EXPECT_EQ(owner.block(), nullptr);
    EXPECT_EQ(owner.status(), BridgeStatus::channelClosed);
    // Without a block the output is silenced and the frames still count.
    Block block(64);
    block.left.assign(64, 0.5f);
    block.events.noteOn(0, 60, 0.5f);
    EXPECT_EQ(owner.process(block.data), kResultOk);
    EXPECT_EQ(block.energy(), 0);
}

TEST_F(BridgeTest, AnOfflineBlockWaitsForTheAppsAudioAtMostOneSecond)
{
    Bridge& owner = bridge();
    ProcessSetup setup{kOffline, kSample32, 256, 44100.0};
    owner.setupProcessing(setup);
    EXPECT_EQ(owner.block()->sampleRate, 44100);
    EXPECT_EQ(owner.block()->maxBlock, 256);
    app().attach();
    // The app renders its audio after a few milliseconds, beating as it goes.
    int sleeps = 0;
    clock.onSleep = [&] {
        app().beat();
        if (++sleeps == 5)
            app().writeFrames(256);
    };
    Block block(256);
    owner.process(block.data);
    EXPECT_EQ(sleeps, 5);
    EXPECT_EQ(owner.block()->underruns, 0u);
    EXPECT_EQ(block.right[255], -1.0f);

    // An app that stops writing: the wait ends after 1000 ms and the block is an underrun.
    sleeps = 0;
    clock.onSleep = [&] {
        ++sleeps;
        app().beat();
    };
    owner.process(block.data);
    EXPECT_EQ(sleeps, 1000);
    EXPECT_EQ(owner.block()->underruns, 1u);
    // An app that detaches ends the wait at once.
    sleeps = 0;
    clock.onSleep = [&] {
        if (++sleeps == 3)
            shared::publish(app().block->appAttached, 0);
    };
    owner.process(block.data);
    EXPECT_EQ(sleeps, 3);
    EXPECT_EQ(owner.status(), BridgeStatus::appAbsent);
}

} // namespace
} // namespace brovane::plugins::bridge::testing

// The engine's parts reached directly: host thread, rings, pipeline, writers, ASIO logic, device arithmetic.

#include "engine/asio.h"
#include "engine/device.h"
#include "engine/host_thread.h"
#include "engine/pipeline.h"
#include "engine/sample_writers.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace brovane::engine {
namespace {

using platform::AudioSampleFormat;

// ---- host thread

TEST(HostThread, ConcurrentCallersEachGetTheirOwnResultOneTaskAtATime)
{
    // Eight callers share one host and start 1000 tasks apiece, so 8000 runs are expected in
    // total. The counters are atomic because the callers and the tasks touch them from different
    // threads.
    HostThread host;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> ran{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                // The stride of 100000 is larger than the 1000 iterations, so no two tasks share a
                // value: caller 3 at step 7 expects 300007. A result handed to the wrong caller
                // therefore shows up as a mismatch.
                const int expected = t * 100000 + i;
                const int got = host.runOnHostThread([&] {
                    // fetch_add returns the count before the addition, so a non-zero value means
                    // another task was still between this line and the fetch_sub.
                    if (inside.fetch_add(1) != 0)
                        overlaps.fetch_add(1);
                    ran.fetch_add(1);
                    inside.fetch_sub(1);
                    return expected;
                });
                if (got != expected)
                    wrong.fetch_add(1);
            }
        });
    }
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(ran.load(), 8000);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);
}

// The nested call has to run in place: the host thread is busy with the outer task, so queuing the
// inner one and waiting for it would make the thread wait for itself. The result 42 is the inner
// 41 plus the outer 1.
TEST(HostThread, FirstTasksRunOnTheHostThreadAndNestedCallsRunInline)
{
    HostThread host;
    const auto caller = std::this_thread::get_id();
    std::thread::id outer;
    std::thread::id inner;
    const int result = host.runOnHostThread([&] {
        outer = std::this_thread::get_id();
        return 1 + host.runOnHostThread([&] {
            inner = std::this_thread::get_id();
            return 41;
        });
    });
    EXPECT_EQ(result, 42);
    EXPECT_NE(outer, caller);
    EXPECT_EQ(inner, outer);
}

TEST(HostThread, ATaskQueuedWhileANestedLoopRunsIsServedByThatLoop)
{
    // A task that pumps the loop itself, as a plug-in's modal dialog does, eats the wake-ups meant for the loop
    // underneath; the task queued meanwhile must still run, or its caller and the dialog wait for each other.
    HostThread host;
    std::atomic<bool> secondRan{false};
    std::atomic<bool> dialogOpen{false};
    std::thread dialog([&] {
        host.runOnHostThread([&] {
            dialogOpen.store(true);
            // The loop gives up after 500 rounds of up to 10 ms, about five seconds, so a task
            // that is not served ends in failed expectations or a late return and not in an
            // endless dialog.
            for (int i = 0; i < 500 && !secondRan.load(); ++i)
                host.pump(std::chrono::milliseconds(10));
            return 0;
        });
    });
    // The second task must be queued while the first one occupies the host thread. Without this
    // wait it could run before the dialog opens and the nested loop would not be exercised.
    while (!dialogOpen.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int second = host.runOnHostThread([&] {
        secondRan.store(true);
        return 7;
    });
    dialog.join();
    EXPECT_EQ(second, 7);
    EXPECT_TRUE(secondRan.load());
}

TEST(HostThread, ServesRegisteredDescriptorsAndTimersOnItsOwnThread)
{
    HostThread host;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::atomic<int> reads{0};
    std::atomic<int> ticks{0};
    std::atomic<bool> onHost{true};
    int watch = 0;
    int timer = 0;
    host.runOnHostThread([&] {
        // The callback reads one byte per call although two are written together. Reaching two
        // reads therefore needs the loop to report the descriptor again while data is still left
        // in the pipe.
        watch = host.addDescriptor(fds[0], POLLIN, [&](short) {
            char byte;
            if (::read(fds[0], &byte, 1) == 1)
                reads.fetch_add(1);
            // The flag is combined with its former value, so one callback on a wrong thread leaves
            // it false for the rest of the test.
            onHost.store(onHost.load() && host.isHostThread());
        });
        timer = host.addTimer(std::chrono::milliseconds(5), [&] {
            ticks.fetch_add(1);
            onHost.store(onHost.load() && host.isHostThread());
        });
        return 0;
    });
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    // Polls for up to 400 rounds of 5 ms, about two seconds, and leaves early once both bytes and
    // three ticks have arrived.
    for (int i = 0; i < 400 && (reads.load() < 2 || ticks.load() < 3); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(reads.load(), 2);
    EXPECT_GE(ticks.load(), 3);
    EXPECT_TRUE(onHost.load());
    // Both registrations are removed before the pipe is closed, so the loop does not go on polling
    // closed descriptor numbers. The callbacks also capture locals of this test by reference and
    // must not outlive it.
    host.runOnHostThread([&] {
        host.remove(watch);
        host.remove(timer);
        return 0;
    });
    ::close(fds[0]);
    ::close(fds[1]);
}

// ---- stream rings

std::vector<std::int16_t> ramp(int frames, int start = 1)
{
    // The samples are interleaved, left then right, with right the negative of left so that
    // swapped channels are noticed. Frame i carries start + i; with the default start of 1 the
    // first frame is already non-zero. The remainder by 30000 keeps long ramps inside 16 bits, and
    // frame 29999 is then a zero.
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        out[2 * static_cast<std::size_t>(i)] = static_cast<std::int16_t>((start + i) % 30000);
        out[2 * static_cast<std::size_t>(i) + 1] = static_cast<std::int16_t>(-((start + i) % 30000));
    }
    return out;
}

// One 512-frame mixing target that starts silent, so whatever is non-zero afterwards came from the
// ring. The count looks at the left channel alone, which is enough for ramp data because right
// mirrors it.
struct Block {
    std::vector<float> left = std::vector<float>(512, 0.0f);
    std::vector<float> right = std::vector<float>(512, 0.0f);
    int nonZero() const
    {
        int n = 0;
        for (float v : left)
            n += v != 0.0f ? 1 : 0;
        return n;
    }
};

TEST(StreamRing, PlaysWhatWasWrittenAndCountsUnderrunsOnlyAfterItStarted)
{
    StreamRing ring;
    ring.open();
    Block idle;
    ring.mixInto(idle.left.data(), idle.right.data(), 512);
    EXPECT_EQ(idle.nonZero(), 0);
    EXPECT_EQ(ring.underruns(), 0u) << "a ring that never held data counts no underrun";

    // The 1000 frames cover one full block of 512, then 488 frames of the second, then nothing.
    // The second block is short and counts the first underrun; the empty third counts another.
    const auto frames = ramp(1000);
    ASSERT_EQ(ring.write(frames.data(), 1000), 1000);
    EXPECT_EQ(ring.queued(), 1000u);
    Block first;
    Block second;
    Block third;
    ring.mixInto(first.left.data(), first.right.data(), 512);
    EXPECT_EQ(first.nonZero(), 512);
    EXPECT_EQ(ring.underruns(), 0u);
    // A 16-bit sample is divided by 32768, so the ramp's first value 1 becomes 1/32768. On the
    // right, index 511 holds the 512th frame, hence -512.
    EXPECT_FLOAT_EQ(first.left[0], 1.0f / 32768.0f);
    EXPECT_FLOAT_EQ(first.right[511], -512.0f / 32768.0f);
    ring.mixInto(second.left.data(), second.right.data(), 512);
    EXPECT_EQ(second.nonZero(), 488);
    // Index 487 of the second block is frame 512 + 487 = 999, whose ramp value is 1000, the last
    // one written.
    EXPECT_FLOAT_EQ(second.left[487], 1000.0f / 32768.0f);
    EXPECT_EQ(ring.underruns(), 1u);
    ring.mixInto(third.left.data(), third.right.data(), 512);
    EXPECT_EQ(third.nonZero(), 0);
    EXPECT_EQ(ring.underruns(), 2u);
    EXPECT_EQ(ring.queued(), 0u);
}

TEST(StreamRing, WritesAreBoundedByFreeSpaceAndRefusedWhenBad)
{
    StreamRing ring;
    const auto frames = ramp(40000);
    EXPECT_EQ(ring.write(frames.data(), 100), 0) << "never opened";
    ring.open();
    // A write larger than the free space is cut and not refused: of 40000 frames the empty ring
    // takes 32768 and returns that number. Callers must go by the return value to know what was
    // queued.
    EXPECT_EQ(ring.write(frames.data(), 40000), 32768);
    EXPECT_EQ(ring.write(frames.data(), 10), 0) << "full";
    EXPECT_EQ(ring.queued(), 32768u);
    // Opening again discards the full queue. That gives the bad writes below an empty ring, so
    // their zero comes from the arguments and not from a lack of space.
    ring.open();
    struct Case {
        const std::int16_t* frames;
        std::int32_t count;
    };
    for (const Case& c : {Case{frames.data(), 0}, Case{frames.data(), -5}, Case{nullptr, 10}})
        EXPECT_EQ(ring.write(c.frames, c.count), 0);
    EXPECT_EQ(ring.queued(), 0u);
    ring.close();
    EXPECT_EQ(ring.write(frames.data(), 10), 0) << "closed";
}

TEST(StreamRing, PositionsWrapPast32Bits)
{
    StreamRing ring;
    // The positions start 256 frames before the 32-bit limit, so 1000 frames end at 744 beyond it.
    // Differences between positions have to be taken in unsigned 32-bit arithmetic to keep giving
    // the true fill level.
    ring.open(0xFFFFFF00u);
    const auto frames = ramp(1000);
    ASSERT_EQ(ring.write(frames.data(), 1000), 1000);
    EXPECT_EQ(ring.queued(), 1000u);
    std::vector<float> left(1000, 0.0f);
    std::vector<float> right(1000, 0.0f);
    // The first read of 600 frames crosses the wrap, with 256 frames before it and 344 after. The
    // second starts beyond it, so the ramp check covers both sides and the seam.
    ring.mixInto(left.data(), right.data(), 600);
    ring.mixInto(left.data() + 600, right.data() + 600, 400);
    for (int i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ(left[static_cast<std::size_t>(i)], static_cast<float>(i + 1) / 32768.0f) << i;
    EXPECT_EQ(ring.underruns(), 0u);
    EXPECT_EQ(ring.queued(), 0u);
    EXPECT_EQ(ring.write(frames.data(), 1000), 1000) << "room again after the wrap";
}

TEST(StreamRing, ReopeningWhileTheReaderMixesNeverOverfillsIt)
{
    StreamRing ring;
    ring.open();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::vector<float> left(512);
        std::vector<float> right(512);
        while (!stop.load())
            ring.mixInto(left.data(), right.data(), 512);
    });
    const auto frames = ramp(4096);
    std::uint32_t worst = 0;
    bool overAccepted = false;
    for (int i = 0; i < 10000; ++i) {
        // The ring is closed and reopened without stopping the reader, so a reset can fall in the
        // middle of mixInto. A stale read position surviving that reset would show up as a fill
        // level above kFrames.
        ring.close();
        ring.open();
        // Taken after the reopen and before the write, so the accepted count can be held against
        // the room reported at that moment.
        const std::uint32_t before = ring.queued();
        const std::int32_t accepted = ring.write(frames.data(), 4096);
        overAccepted = overAccepted || static_cast<std::uint32_t>(accepted) > StreamRing::kFrames - before;
        worst = std::max(worst, ring.queued());
    }
    stop.store(true);
    reader.join();
    EXPECT_LE(worst, StreamRing::kFrames);
    EXPECT_FALSE(overAccepted);
}

// ---- pipeline

struct PipelineFixture : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so gain, peak, rings and the fast engine do
    // not carry over between tests, though they do between run calls in one test.
    EngineState state;
    MixBuffers mix;

    // Runs one device request and keeps what the float writer stored.
    std::vector<float> run(std::int32_t n, AudioSampleFormat format = AudioSampleFormat::Float32,
                           std::vector<std::int32_t>* chunks = nullptr)
    {
        // Room for n stereo frames. The raw buffer takes four bytes per sample, the widest of the
        // integer formats, so a 16-bit request uses half of it.
        std::vector<float> out(static_cast<std::size_t>(n) * 2);
        std::vector<unsigned char> raw(static_cast<std::size_t>(n) * 2 * 4);
        // The pipeline may call this several times for one request. The offset says where in the
        // device buffer a chunk of m frames belongs and has to be passed on, or later chunks would
        // overwrite the first.
        runBlockPipeline(state, mix, n, [&](const float* l, const float* r, std::int32_t offset, std::int32_t m) {
            if (chunks != nullptr)
                chunks->push_back(m);
            writeEndpointSamples(format == AudioSampleFormat::Float32 ? static_cast<void*>(out.data()) : raw.data(),
                                 format, 2, offset, l, r, m, false);
        });
        // 16-bit results come back as plain integers in floats, not scaled to one. Float32 is
        // written to out directly; for other formats out stays at zero, because nothing copies raw
        // back.
        if (format == AudioSampleFormat::Int16) {
            for (std::size_t i = 0; i < out.size(); ++i) {
                std::int16_t v;
                std::memcpy(&v, raw.data() + 2 * i, 2);
                out[i] = v;
            }
        }
        return out;
    }
};

TEST_F(PipelineFixture, MasterGainAboveUnityClipsInTheWriterAndThePeakStopsAtOne)
{
    state.rings[0].open();
    const int frames = 480;
    // A sine near full scale with a period of 48 frames. At a gain of 1.5 a sample passes 1.0
    // where the sine exceeds about 0.667, which is 26 of every 48 frames, or 520 of the 960
    // samples.
    std::vector<std::int16_t> sine(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i)
        sine[2 * static_cast<std::size_t>(i)] = sine[2 * static_cast<std::size_t>(i) + 1] =
            static_cast<std::int16_t>(std::lround(32767.0 * std::sin(2.0 * M_PI * i / 48.0)));
    ASSERT_EQ(state.rings[0].write(sine.data(), frames), frames);
    setMasterGain(state, 1.5f);
    const auto out = run(frames);
    EXPECT_FLOAT_EQ(takePeak(state), 1.0f);
    EXPECT_FLOAT_EQ(takePeak(state), 0.0f) << "reading resets the peak";
    int clipped = 0;
    for (float v : out) {
        ASSERT_LE(std::fabs(v), 1.0f);
        clipped += std::fabs(v) == 1.0f ? 1 : 0;
    }
    // The limit of 120 is far below the 520 expected, so the test asks for plain clipping without
    // fixing an exact count.
    EXPECT_GT(clipped, frames / 4);
}

TEST_F(PipelineFixture, MasterGainIsClampedAndANaNKeepsThePreviousGain)
{
    struct Case {
        float set;
        float stored;
    };
    // The order of the cases matters: the NaN row expects 0.7 because the row before it stored
    // that value.
    for (const Case& c : {Case{2.0f, 1.5f}, Case{-0.5f, 0.0f}, Case{0.7f, 0.7f},
                          Case{std::numeric_limits<float>::quiet_NaN(), 0.7f}, Case{1.0f, 1.0f}}) {
        setMasterGain(state, c.set);
        EXPECT_FLOAT_EQ(state.masterGain.load(), c.stored) << c.set;
    }
}

// A fast-engine callback that fills its buffer with the largest 16-bit value. The context is the
// call counter, so each test can tell which registration was called and how often.
void fullScale(void* context, std::int16_t* buffer, std::int32_t frames)
{
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
    for (std::int32_t i = 0; i < 2 * frames; ++i)
        buffer[i] = 32767;
}

TEST_F(PipelineFixture, FastEngineFullScaleAddsJustBelowOneAndRequestsAreCutIntoChunks)
{
    std::atomic<int> calls{0};
    EXPECT_EQ(setFastEngine(state.fast, &fullScale, &calls), 1);
    std::vector<std::int32_t> chunks;
    const auto out = run(5000, AudioSampleFormat::Float32, &chunks);
    // 5000 frames are cut into 4096 and the remaining 904, and the callback runs once per chunk,
    // hence two calls.
    EXPECT_EQ(chunks, (std::vector<std::int32_t>{4096, 904}));
    EXPECT_EQ(calls.load(), 2);
    // 32767 / 32768 is 0.999969. Index 9999 is the right sample of the last frame, so the second
    // chunk is checked as well.
    EXPECT_NEAR(out[0], 0.999969f, 1e-6f);
    EXPECT_NEAR(out[9999], 0.999969f, 1e-6f);
    // The stored frame count is that of the whole request, not of its last chunk.
    EXPECT_EQ(state.pullFrames.load(), 5000);
    EXPECT_NE(state.pullTime.load(), 0);

    EXPECT_EQ(setFastEngine(state.fast, &fullScale, nullptr), 0) << "a null context switches mixing off";
    run(256);
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(PipelineFixture, AReplacedCallbackIsNeverCalledAfterTheSwapReturns)
{
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    setFastEngine(state.fast, &fullScale, &first);
    std::atomic<bool> stop{false};
    std::thread device([&] {
        // The device thread mixes in buffers of its own, so it shares only the engine state with
        // the test thread.
        MixBuffers own;
        while (!stop.load())
            runBlockPipeline(state, own, 64, [](const float*, const float*, std::int32_t, std::int32_t) {});
    });
    // Waiting for ten calls makes sure the device thread is already pulling through the first
    // callback when the swap happens.
    while (first.load() < 10)
        std::this_thread::yield();
    setFastEngine(state.fast, &fullScale, &second);
    // Read straight after the swap returns. If the swap did not wait for a call in progress, that
    // call could still raise the count later.
    const int frozen = first.load();
    // Ten calls through the new callback give a late call to the old one time to appear before the
    // counts are compared.
    while (second.load() < 10)
        std::this_thread::yield();
    stop.store(true);
    device.join();
    EXPECT_EQ(first.load(), frozen);
}

// ---- writers

float asFloat(const unsigned char* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
std::int32_t asInt32(const unsigned char* p)
{
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// Joins three little-endian bytes and extends the sign from bit 23. The bytes 59 FF FF give
// 16777049, and taking away 16777216 leaves -167.
std::int32_t asInt24(const unsigned char* p)
{
    const std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return (v & 0x800000) != 0 ? v - 0x1000000 : v;
}
std::int32_t asInt16(const unsigned char* p)
{
    std::int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(SampleWriters, EndpointWriterLimitsAndTruncates)
{
    struct Case {
        float in;
        float f32;
        std::int32_t i32;
        std::int32_t i24;
        std::int32_t i16;
    };
    // The integer columns are the limited value times 2147483392, 8388607 or 32767, cut towards
    // zero: 0.5 x 32767 = 16383.5 gives 16383, and -0.00002 x 8388607 = -167.8 gives -167. The
    // 32-bit factor is 2^31 - 256, which a float holds exactly. Finite values beyond one are
    // limited, but NaN and both infinities become silence.
    const Case cases[] = {
        {1.0f, 1.0f, 2147483392, 8388607, 32767},
        {-1.0f, -1.0f, -2147483392, -8388607, -32767},
        {1.5f, 1.0f, 2147483392, 8388607, 32767},
        {-3.0f, -1.0f, -2147483392, -8388607, -32767},
        {0.5f, 0.5f, 1073741696, 4194303, 16383},
        {-0.00002f, -0.00002f, -42949, -167, 0},
        {kNaN, 0.0f, 0, 0, 0},
        {kInf, 0.0f, 0, 0, 0},
        {-kInf, 0.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const float left[1] = {c.in};
        const float right[1] = {0.25f};
        unsigned char buffer[3 * 4 * 2] = {};
        // With three channels of four bytes a frame is 12 bytes, so offset 1 puts left at byte 12,
        // right at 16 and the third channel at 20.
        writeEndpointSamples(buffer, AudioSampleFormat::Float32, 3, 1, left, right, 1, false);
        EXPECT_EQ(asFloat(buffer + 12), c.f32) << c.in;
        EXPECT_EQ(asFloat(buffer + 16), 0.25f);
        EXPECT_EQ(asFloat(buffer + 20), 0.0f) << "a third channel gets silence";
        writeEndpointSamples(buffer, AudioSampleFormat::Int32, 2, 0, left, right, 1, false);
        EXPECT_EQ(asInt32(buffer), c.i32) << c.in;
        writeEndpointSamples(buffer, AudioSampleFormat::Int24, 2, 0, left, right, 1, false);
        EXPECT_EQ(asInt24(buffer), c.i24) << c.in;
        writeEndpointSamples(buffer, AudioSampleFormat::Int16, 2, 0, left, right, 1, false);
        EXPECT_EQ(asInt16(buffer), c.i16) << c.in;
        // The buffer still holds the previous call's samples, with 8191 on the right for 0.25, so
        // the zeros show that a silent write overwrites them.
        writeEndpointSamples(buffer, AudioSampleFormat::Int16, 2, 0, left, right, 1, true);
        EXPECT_EQ(asInt16(buffer), 0) << "silent";
        EXPECT_EQ(asInt16(buffer + 2), 0) << "silent";
    }
}

TEST(SampleWriters, AsioWriterRoundsHalvesAwayFromZero)
{
    struct Case {
        std::int32_t type;
        float in;
        double expected;
    };
    // Halves go away from zero here, unlike the endpoint writer: 0.5 x 32767 = 16383.5 gives 16384
    // and -0.5 gives -16384. The 16, 18, 20 and 24-bit types in a 32-bit container use their own
    // full scale, so 0.5 x 131071 = 65535.5 gives 65536 for 18 bits. The column is a double so
    // that it holds integer and float results exactly.
    const Case cases[] = {
        {kAsioInt16Lsb, 1.0f, 32767},        {kAsioInt16Lsb, -1.0f, -32767},    {kAsioInt16Lsb, 1.5f, 32767},
        {kAsioInt16Lsb, 0.5f, 16384},        {kAsioInt16Lsb, -0.5f, -16384},    {kAsioInt16Lsb, kNaN, 0},
        {kAsioInt24Lsb, 0.5f, 4194304},      {kAsioInt24Lsb, -1.0f, -8388607},  {kAsioInt32Lsb, 1.0f, 2147483392},
        {kAsioInt32Lsb, -0.5f, -1073741696}, {kAsioFloat32Lsb, 0.25f, 0.25},    {kAsioFloat32Lsb, -2.0f, -1.0},
        {kAsioFloat64Lsb, 0.75f, 0.75},      {kAsioFloat64Lsb, kInf, 0.0},      {kAsioInt32Lsb16, 0.5f, 16384},
        {kAsioInt32Lsb18, 0.5f, 65536},      {kAsioInt32Lsb20, -0.5f, -262144}, {kAsioInt32Lsb24, 1.0f, 8388607},
    };
    for (const Case& c : cases) {
        unsigned char buffer[16] = {};
        const float source[1] = {c.in};
        writeAsioSamples(buffer, 1, c.type, source, 1, false);
        // The sample was written at offset 1, so reading starts one sample size in. The 16-byte
        // buffer just fits two samples of the widest type, the 64-bit float.
        const unsigned char* at = buffer + asioSampleBytes(c.type);
        double got = 0.0;
        switch (c.type) {
        case kAsioInt16Lsb:
            got = asInt16(at);
            break;
        case kAsioInt24Lsb:
            got = asInt24(at);
            break;
        case kAsioFloat32Lsb:
            got = asFloat(at);
            break;
        case kAsioFloat64Lsb:
            std::memcpy(&got, at, 8);
            break;
        // The 32-bit integer and the four narrower types in 32-bit containers all read as one
        // signed 32-bit number, since their values sit in the low bits with the sign extended.
        default:
            got = asInt32(at);
            break;
        }
        EXPECT_EQ(got, c.expected) << "type " << c.type << " value " << c.in;
        writeAsioSamples(buffer, 1, c.type, source, 1, true);
        EXPECT_EQ(asInt16(at), 0) << "silent, type " << c.type;
    }
    EXPECT_FALSE(isSupportedAsioSampleType(2)) << "32-bit big-endian";
    EXPECT_FALSE(isSupportedAsioSampleType(32)) << "DSD";
}

// ---- ASIO logic

TEST(AsioLogic, BufferSizeFollowsTheDriversLimits)
{
    struct Case {
        std::int32_t minimum, maximum, preferred, granularity, wanted, expected;
    };
    // With granularity -1 the sizes double from the minimum: 300 is 44 from 256 and 212 from 512,
    // and 96 is 32 away from both 64 and 128. With granularity 32, 100 is nearer to 96 than to
    // 128. Limits that make no sense are handled before all this, and then the preferred size is
    // taken even when it lies outside them.
    const Case cases[] = {
        {64, 2048, 256, -1, 300, 256},                                 // powers of two from the minimum, closest
        {64, 2048, 256, -1, 96, 64},                                   // a tie goes to the smaller
        {64, 2048, 256, -1, 5000, 2048},                               // brought into the limits first
        {32, 1024, 256, 32, 100, 96},                                  // multiples of the granularity
        {32, 1024, 256, 32, 10, 32},     {256, 256, 512, 0, 100, 256}, // min = max: preferred only when inside
        {256, 256, 256, 32, 4000, 256},  {64, 2048, 512, 0, 100, 512}, // granularity 0: the preferred
        {64, 2048, 4096, 0, 100, 64},                                  // ... or the minimum
        {0, 2048, 480, 32, 100, 480},                                  // min < 1: the preferred
        {0, 2048, 0, 32, 100, 100},                                    // ... else the wanted size
        {512, 256, 128, 32, 300, 128},                                 // max < min
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseAsioBufferSize(c.minimum, c.maximum, c.preferred, c.granularity, c.wanted), c.expected)
            << c.minimum << ".." << c.maximum << " pref " << c.preferred << " gran " << c.granularity << " want "
            << c.wanted;
}

TEST(AsioLogic, MessagesAnswerTheSelectorsTheEngineKnows)
{
    struct Case {
        std::int32_t selector, value, answer;
    };
    // Selector 1 asks whether the selector given in value is known: 1 and 6 are, 0 and 7 are not.
    // Selector 2 answers with the number 2 and not with a plain yes.
    const Case cases[] = {{1, 1, 1}, {1, 6, 1}, {1, 0, 0}, {1, 7, 0}, {2, 0, 2}, {3, 0, 1},
                          {4, 0, 1}, {5, 0, 1}, {6, 0, 1}, {7, 0, 0}, {0, 0, 0}, {-1, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(asioMessage(c.selector, c.value, nullptr, nullptr), c.answer) << c.selector << "/" << c.value;
}

TEST(AsioLogic, DriverListTakesTheMachineEntryFirstAndTheTestDriverLast)
{
    // One entry lacks a class id and another lies outside the ASIO key, so this hive contributes a
    // single driver.
    const auto machine = platform::RegistryHive::fromText(
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ASIO\\Focus Box]\n\"CLSID\"=\"{MACHINE}\"\n\"Description\"=\"x\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ASIO\\No Id]\n\"Description\"=\"without a class id\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\\Elsewhere]\n\"CLSID\"=\"{NOT-ASIO}\"\n");
    const auto user =
        platform::RegistryHive::fromText("[HKEY_CURRENT_USER\\Software\\ASIO\\Focus Box]\r\n\"CLSID\"=\"{USER}\"\r\n"
                                         "[HKEY_CURRENT_USER\\Software\\ASIO\\Zë Quoted]\r\n\"clsid\"=\"{Q}\"\r\n");
    ::unsetenv("BROVANE_ASIO_TEST");
    // Two remain: the user's Focus Box gives way to the machine entry of the same name, and the
    // second user entry is found although its value name is in lower case. The variable is cleared
    // beforehand so that the surrounding environment cannot add a third.
    auto list = listAsioDrivers(machine, user);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, u"Focus Box");
    EXPECT_EQ(list[0].id, u"{MACHINE}");
    EXPECT_EQ(list[1].id, u"{Q}");

    ::setenv("BROVANE_ASIO_TEST", "", 1);
    EXPECT_EQ(listAsioDrivers(machine, user).size(), 2u) << "an empty variable adds nothing";
    ::setenv("BROVANE_ASIO_TEST", "/opt/driver.so", 1);
    list = listAsioDrivers(machine, user);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.back().name, u"Brovane Test");
    EXPECT_EQ(list.back().id, u"dll:/opt/driver.so");
    ::unsetenv("BROVANE_ASIO_TEST");
}

// ---- device arithmetic

TEST(DeviceArithmetic, ExclusiveCandidatesPutTheWantedDepthFirst)
{
    // Reduces the candidates to container and valid bits. The float flag is dropped, so two
    // candidates that differ in it look the same in these lists.
    auto formats = [](int depth) {
        std::vector<std::pair<int, int>> out;
        for (const auto& c : exclusiveCandidates(depth))
            out.emplace_back(c.containerBits, c.validBits);
        return out;
    };
    using V = std::vector<std::pair<int, int>>;
    // The wanted depth is put in front of a fixed list of five, which still contains it, so 16
    // bits appears first and last. For 32 nothing is added, because the list already starts there.
    EXPECT_EQ(formats(16), (V{{16, 16}, {32, 32}, {32, 32}, {32, 24}, {24, 24}, {16, 16}}));
    EXPECT_EQ(formats(24), (V{{32, 24}, {24, 24}, {32, 32}, {32, 32}, {32, 24}, {24, 24}, {16, 16}}));
    EXPECT_EQ(formats(32), (V{{32, 32}, {32, 32}, {32, 24}, {24, 24}, {16, 16}}));
    EXPECT_TRUE(exclusiveCandidates(32).front().isFloat);
    EXPECT_EQ(exclusiveCandidates(16).back().sampleFormat, AudioSampleFormat::Int16);
}

TEST(DeviceArithmetic, SharedAndExclusivePeriods)
{
    // The wanted size is rounded up to a multiple of 48 and kept between 48 and 480: 64 gives 96,
    // 16 gives 48, 470 gives 480 and 2000 is held at 480. A zero second argument gives 0.
    EXPECT_EQ(sharedEnginePeriod(64, 48, 48, 480), 96);
    EXPECT_EQ(sharedEnginePeriod(16, 48, 48, 480), 48);
    EXPECT_EQ(sharedEnginePeriod(470, 48, 48, 480), 480);
    EXPECT_EQ(sharedEnginePeriod(2000, 48, 48, 480), 480);
    EXPECT_EQ(sharedEnginePeriod(64, 0, 48, 480), 0);
    // Durations are in units of 100 ns: 512 frames at 48000 Hz last 10.6667 ms, or 106667 units.
    // 64 frames would need 13333, so the first argument, 30000, acts as the lower bound.
    EXPECT_EQ(exclusiveBufferDuration(30000, 512, 48000), 106667);
    EXPECT_EQ(exclusiveBufferDuration(30000, 64, 48000), 30000);
    // 100000 units are 10 ms, or 480 frames at 48000 Hz, and the larger of that and the wanted
    // size wins.
    EXPECT_EQ(sharedTargetFrames(512, 100000, 48000), 512);
    EXPECT_EQ(sharedTargetFrames(128, 100000, 48000), 480);
}

} // namespace
} // namespace brovane::engine

// The wave-out fallback plays its queue on the sound system's thread: that thread takes no lock the writer holds
// and allocates nothing, while the writer queues, refills and resets. This program counts every allocation made
// off the test's own thread, so it runs on its own.

#include "platform/wave_out.h"

#include "platform/audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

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

namespace brovane::platform {
namespace {

using namespace std::chrono_literals;

// The test mode's endpoint that takes buffers at real-time pace.
std::uint32_t nullDevice()
{
    const auto devices = waveOutDevices();
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i] == std::optional<std::string>(kNullAudioEndpoint))
            return static_cast<std::uint32_t>(i);
    return kWaveMapper;
}

// A device on the Null endpoint, or the reason there is none.
::testing::AssertionResult openOnNull(WaveOutDevice& device)
{
    onTestThread = true;
    const std::uint32_t id = nullDevice();
    if (id == kWaveMapper)
        return ::testing::AssertionFailure() << "no Null endpoint: BROVANE_TEST_MODE is not set";
    if (const std::uint32_t code = device.open(id, 48000, 16); code != kWaveNoError)
        return ::testing::AssertionFailure() << "open: " << code;
    return ::testing::AssertionSuccess();
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(WaveOutCallback, PlaysRefillsAndResetsWithoutAllocatingOnItsThread)
{
    WaveOutDevice device;
    ASSERT_TRUE(openOnNull(device));

    // Eight buffers of 256 frames, refilled as each comes back done: the fallback's own way of feeding.
    std::vector<std::unique_ptr<WaveBuffer>> buffers;
    for (int i = 0; i < 8; ++i)
        buffers.push_back(std::make_unique<WaveBuffer>(256 * 4));

    // The counter sees what it must: an allocation on another thread.
    counting = true;
    std::thread([] {
        void* volatile p = std::malloc(16);
        std::free(p);
    }).join();
    counting = false;
    ASSERT_GE(allocations.load(), 1);
    allocations = 0;

    int written = 0;
    counting = true;
    const auto end = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < end) {
        for (auto& buffer : buffers) {
            if (buffer->done.load(std::memory_order_acquire)) {
                std::memset(buffer->data.data(), written & 0x7f, buffer->data.size());
                device.write(*buffer);
                ++written;
            }
        }
        if (written % 40 == 39) {
            device.reset();
            // Every queued buffer is back at once, ready for its refill.
            for (auto& buffer : buffers)
                ASSERT_TRUE(buffer->done.load(std::memory_order_acquire));
        }
        std::this_thread::sleep_for(1ms);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    // 300 ms at 48 kHz is some 56 buffers of 256 frames: the device played, it did not just drop.
    EXPECT_GT(written, 40);
    device.close();
}

TEST(WaveOutCallback, AQueueFullerThanItsRingHandsTheExtraBufferBackDone)
{
    WaveOutDevice device;
    ASSERT_TRUE(openOnNull(device));
    // Long buffers, so that none finishes while the ring fills.
    std::vector<std::unique_ptr<WaveBuffer>> buffers;
    for (std::size_t i = 0; i <= waveQueueCapacity; ++i)
        buffers.push_back(std::make_unique<WaveBuffer>(48000 * 4));
    for (auto& buffer : buffers)
        device.write(*buffer);
    EXPECT_FALSE(buffers.front()->done.load());
    EXPECT_FALSE(buffers[waveQueueCapacity - 1]->done.load());
    EXPECT_TRUE(buffers.back()->done.load());
    device.reset();
    for (auto& buffer : buffers)
        EXPECT_TRUE(buffer->done.load());
    // After the reset the queue plays again from its start.
    WaveBuffer shortOne(64 * 4);
    device.write(shortOne);
    EXPECT_TRUE(waitUntil([&] { return shortOne.done.load(); }, 2000ms));
    device.close();
}

// What the output reports as dropouts: a call of the device that found less queued than it plays, once it had
// begun. Waiting for the first buffer and the quiet after a reset are none.
TEST(WaveOutCallback, ADeviceThatRunsDryCountsAnUnderrunAndAFedOneNone)
{
    WaveOutDevice device;
    ASSERT_TRUE(openOnNull(device));
    // Calls come every 256 frames: a few of them before anything is written.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(device.underruns(), 0);

    // Sixteen buffers of 1024 frames kept queued: a third of a second ahead of the device at every refill.
    std::vector<std::unique_ptr<WaveBuffer>> buffers;
    for (int i = 0; i < 16; ++i)
        buffers.push_back(std::make_unique<WaveBuffer>(1024 * 4));
    const auto feed = [&](std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            for (auto& buffer : buffers)
                if (buffer->done.load(std::memory_order_acquire)) {
                    std::memset(buffer->data.data(), 0x11, buffer->data.size());
                    device.write(*buffer);
                }
            std::this_thread::sleep_for(1ms);
        }
    };
    feed(200ms);
    EXPECT_EQ(device.underruns(), 0);

    // Fed no more: once the queue has played out, the device runs dry.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto& buffer : buffers)
                if (!buffer->done.load())
                    return false;
            return true;
        },
        2000ms));
    EXPECT_TRUE(waitUntil([&] { return device.underruns() >= 1; }, 2000ms));

    // A reset starts over: fed again, the count stays where it was.
    device.reset();
    const int before = device.underruns();
    feed(200ms);
    EXPECT_EQ(device.underruns(), before);
    device.close();
}

TEST(WaveOutCallback, AClosedDeviceResetsAtOnce)
{
    WaveOutDevice device;
    ASSERT_TRUE(openOnNull(device));
    WaveBuffer buffer(48000 * 4);
    device.write(buffer);
    device.close();
    // Closing stops the device's thread and hands back what it had not played.
    EXPECT_TRUE(buffer.done.load());
}

} // namespace
} // namespace brovane::platform

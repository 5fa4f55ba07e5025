// A test ASIO driver: its limits, sample type and failing step come from the test; it records what the host did
// and what the host wrote into its buffers. Nothing on its switching path allocates.

#include "engine/tests/fake_asio_driver.h"
#include "engine/asio_interface.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace brovane::engine;

// Plays the part of a sound card inside the test process: the host creates the driver through
// CreateTestAsio and uses it as an AsioDriver, while the test steers it through the fake_asio
// functions. Both sides share one set of settings, one record and a pointer to the newest driver.
// The lock guards the record and the pointer, but driver methods read the settings without it, so
// a test configures before the host opens the driver. Once buffers exist and the driver is
// started, switches come from fake_asio_step on the test's thread or, in realtime mode, from a
// thread of the driver's own.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex lock;
FakeAsioSettings settings;
FakeAsioRecord record;

class FakeAsio;
FakeAsio* current = nullptr;

// The host holds the driver and ends its life through release(), which deletes it.
class FakeAsio final : public AsioDriver {
  public:
    AsioBool init(void*) override { return settings.failure == kFakeAsioFailInit ? 0 : 1; }

    AsioError start() override
    {
        {
            // Counted before the failure check, so a refused start shows in the record too.
            std::lock_guard guard(lock);
            ++record.startCalls;
        }
        if (settings.failure == kFakeAsioFailStart)
            return -1;
        m_started = true;
        if (settings.realtime != 0) {
            // Set before the thread starts; otherwise the loop could find it false and end at
            // once.
            m_running.store(true);
            m_thread = std::thread([this] { switchLoop(); });
        }
        return kAsioOk;
    }

    AsioError stop() override
    {
        {
            std::lock_guard guard(lock);
            ++record.stopCalls;
        }
        // Clearing the flag and then joining means no callback from the driver's thread runs after
        // stop() returns. Without realtime there is no thread to join.
        m_running.store(false);
        if (m_thread.joinable())
            m_thread.join();
        m_started = false;
        return kAsioOk;
    }

    AsioError getChannels(std::int32_t* inputs, std::int32_t* outputs) override
    {
        if (settings.failure == kFakeAsioFailGetChannels)
            return -1;
        *inputs = 0;
        *outputs = settings.outputs;
        return kAsioOk;
    }

    AsioError getLatencies(std::int32_t* input, std::int32_t* output) override
    {
        *input = 0;
        *output = settings.outputLatency;
        return kAsioOk;
    }

    AsioError getBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred,
                            std::int32_t* granularity) override
    {
        if (settings.failure == kFakeAsioFailGetBufferSize)
            return -1;
        *minimum = settings.minimum;
        *maximum = settings.maximum;
        *preferred = settings.preferred;
        *granularity = settings.granularity;
        return kAsioOk;
    }

    AsioError canSampleRate(double) override { return settings.failure == kFakeAsioFailSetRate ? -1 : kAsioOk; }

    AsioError getSampleRate(double* rate) override
    {
        *rate = m_rate;
        return kAsioOk;
    }

    AsioError setSampleRate(double rate) override
    {
        if (settings.failure == kFakeAsioFailSetRate)
            return -1;
        m_rate = rate;
        std::lock_guard guard(lock);
        record.rateSet = rate;
        return kAsioOk;
    }

    AsioError getChannelInfo(AsioChannelInfo* info) override
    {
        if (settings.failure == kFakeAsioFailGetChannelInfo)
            return -1;
        info->sampleType = settings.sampleType;
        return kAsioOk;
    }

    AsioError createBuffers(AsioBufferInfo* infos, std::int32_t channels, std::int32_t size,
                            const AsioCallbacks* callbacks) override
    {
        {
            std::lock_guard guard(lock);
            ++record.createBuffersCalls;
            record.bufferSize = size;
            record.channels = channels;
        }
        if (settings.failure == kFakeAsioFailCreateBuffers)
            return -1;
        m_channels = channels;
        size_ = size;
        // Copied, so the host's structure need not outlive the call.
        m_callbacks = *callbacks;
        for (std::int32_t c = 0; c < channels; ++c) {
            for (int half = 0; half < 2; ++half) {
                // Eight bytes a sample are enough for the widest ASIO sample type, a 64-bit float.
                // 256 frames take 2048 bytes, whichever type is set.
                m_memory[c][half].assign(static_cast<std::size_t>(size) * 8, 0);
                infos[c].buffers[half] = m_memory[c][half].data();
            }
        }
        return kAsioOk;
    }

    AsioError disposeBuffers() override
    {
        // The buffer memory is kept; it goes with the driver or when buffers are created again.
        std::lock_guard guard(lock);
        ++record.disposeCalls;
        return kAsioOk;
    }

    AsioError controlPanel() override
    {
        std::lock_guard guard(lock);
        ++record.panelCalls;
        return kAsioOk;
    }

    AsioError outputReady() override
    {
        // A refusal tells the host that the call is not supported, and it is not counted.
        if (settings.outputReadyOk == 0)
            return -1;
        std::lock_guard guard(lock);
        ++record.outputReadyCalls;
        return kAsioOk;
    }

    void release() override
    {
        // Joins here as well, because destroying a std::thread that is still joinable ends the
        // program.
        m_running.store(false);
        if (m_thread.joinable())
            m_thread.join();
        {
            std::lock_guard guard(lock);
            ++record.released;
            // A newer driver may already have taken this place, and then the pointer has to stay.
            if (current == this)
                current = nullptr;
        }
        delete this;
    }

    void switchOnce()
    {
        // Called without the lock: the host may call outputReady() from inside its callback, and
        // that takes the same non-recursive mutex.
        m_callbacks.bufferSwitch(index_, 1);
        std::lock_guard guard(lock);
        ++record.switches;
        // Keeps the half the host has just filled, before the index moves to the other one. The
        // copy is cut to the smaller of the buffer and the record's space.
        for (std::int32_t c = 0; c < m_channels && c < 2; ++c)
            std::memcpy(record.lastOutput[c], m_memory[c][index_].data(),
                        std::min<std::size_t>(m_memory[c][index_].size(), sizeof record.lastOutput[c]));
        index_ ^= 1;
    }

    bool started() const { return m_started; }
    std::int32_t message(std::int32_t selector, std::int32_t value)
    {
        // The callbacks are empty until createBuffers has run, which gives 0 here.
        return m_callbacks.asioMessage == nullptr ? 0 : m_callbacks.asioMessage(selector, value, nullptr, nullptr);
    }

  private:
    void switchLoop()
    {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(size_ / m_rate));
        auto next = Clock::now();
        while (m_running.load()) {
            switchOnce();
            // Counts from the planned time, not from now, so delays do not add up. At 256 frames
            // and 48000 the period is about 5.33 ms.
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    // Taken when the driver is created; settings configured later do not change it.
    double m_rate = settings.rate;
    std::int32_t m_channels = 0;
    std::int32_t size_ = 0;
    std::int32_t index_ = 0;
    AsioCallbacks m_callbacks{};
    // First index is the channel, second the buffer half, so the host may ask for two channels at
    // most.
    std::vector<unsigned char> m_memory[2][2];
    bool m_started = false;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

} // namespace

FAKE_EXPORT AsioDriver* CreateTestAsio()
{
    auto* driver = new FakeAsio();
    std::lock_guard guard(lock);
    ++record.created;
    current = driver;
    return driver;
}

FAKE_EXPORT void fake_asio_configure(const FakeAsioSettings* next)
{
    std::lock_guard guard(lock);
    settings = *next;
    // Starts all counts again from zero, so a test sees what happened since its last
    // configuration.
    record = FakeAsioRecord{};
}

FAKE_EXPORT void fake_asio_read(FakeAsioRecord* out)
{
    std::lock_guard guard(lock);
    std::memcpy(out, &record, sizeof record);
}

FAKE_EXPORT std::int32_t fake_asio_step(std::int32_t count)
{
    FakeAsio* driver = nullptr;
    {
        // The lock is let go before the switches, since switchOnce() takes it itself.
        std::lock_guard guard(lock);
        driver = current;
    }
    if (driver == nullptr || !driver->started())
        return 0;
    for (std::int32_t i = 0; i < count; ++i)
        driver->switchOnce();
    return 1;
}

FAKE_EXPORT std::int32_t fake_asio_message(std::int32_t selector, std::int32_t value)
{
    FakeAsio* driver = nullptr;
    {
        std::lock_guard guard(lock);
        driver = current;
    }
    return driver == nullptr ? 0 : driver->message(selector, value);
}

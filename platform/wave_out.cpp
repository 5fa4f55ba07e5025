#include "platform/wave_out.h"

#include "platform/audio.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

namespace brovane::platform {

std::vector<std::optional<std::string>> waveOutDevices()
{
    std::vector<std::optional<std::string>> devices;
    for (const AudioEndpoint& endpoint : audioRenderEndpoints()) {
        if (endpoint.outputChannels > 0 && !endpoint.name.empty())
            devices.emplace_back(endpoint.name);
        else
            devices.emplace_back(std::nullopt);
    }
    return devices;
}

struct WaveOutDevice::Impl {
    AudioOutput output;
    int bits = 16;
    int channels = 2;
    std::string name;
    bool open = false;

    // The queue: a fixed ring with one writer (write, reset) and one reader (the device's thread). Slots from
    // `tail` to `head` wait to play; each side moves only its own index.
    std::array<WaveBuffer*, waveQueueCapacity> ring{};
    std::atomic<std::size_t> head{0};
    std::atomic<std::size_t> tail{0};
    std::size_t offset = 0; // bytes of the front buffer already played; the device's thread's alone
    // reset() asks by raising `resetAsked`; the device's thread drops the queue and answers with the same count.
    std::atomic<std::uint64_t> resetAsked{0};
    std::atomic<std::uint64_t> resetDone{0};
    std::atomic<bool> playing{false};
    std::atomic<int> underruns{0};
    bool fed = false; // the device's thread's alone: something has played since the open or the last reset

    // Marks every waiting buffer done and empties the ring. The reader's side: the device's thread, or the writer
    // once no device thread runs.
    void dropQueue()
    {
        const std::size_t end = head.load(std::memory_order_acquire);
        std::size_t at = tail.load(std::memory_order_relaxed);
        for (; at != end; ++at)
            ring[at % waveQueueCapacity]->done.store(true, std::memory_order_release);
        offset = 0;
        tail.store(at, std::memory_order_release);
    }

    static float sampleAt(const std::uint8_t* p, int bits)
    {
        switch (bits) {
        case 16: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return static_cast<float>(v) / 32768.0f;
        }
        case 24: {
            const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                             static_cast<std::uint32_t>(p[1]) << 16 |
                                                             static_cast<std::uint32_t>(p[2]) << 24);
            return static_cast<float>(v) / 2147483648.0f;
        }
        default: {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return static_cast<float>(v) / 2147483648.0f;
        }
        }
    }

    // Runs on the sound system's thread: plays queued buffers in order, marking each done once it has played.
    static void render(void* context, void* interleaved, int frames)
    {
        auto* self = static_cast<Impl*>(context);
        auto* out = static_cast<float*>(interleaved);
        const std::size_t sampleBytes = static_cast<std::size_t>(self->bits / 8);
        const std::size_t outChannels = static_cast<std::size_t>(self->output.format().channels);
        std::size_t frame = 0;
        const std::uint64_t asked = self->resetAsked.load(std::memory_order_acquire);
        if (asked != self->resetDone.load(std::memory_order_relaxed)) {
            self->dropQueue();
            self->fed = false;
            self->resetDone.store(asked, std::memory_order_release);
        }
        const std::size_t end = self->head.load(std::memory_order_acquire);
        std::size_t at = self->tail.load(std::memory_order_relaxed);
        while (frame < static_cast<std::size_t>(frames) && at != end) {
            WaveBuffer* buffer = self->ring[at % waveQueueCapacity];
            const std::size_t frameBytes = sampleBytes * 2;
            const std::size_t available = (buffer->data.size() - self->offset) / frameBytes;
            const std::size_t take = std::min(available, static_cast<std::size_t>(frames) - frame);
            const std::uint8_t* source = buffer->data.data() + self->offset;
            for (std::size_t i = 0; i < take; ++i, ++frame) {
                for (std::size_t c = 0; c < outChannels; ++c)
                    out[frame * outChannels + c] =
                        sampleAt(source + i * frameBytes + std::min<std::size_t>(c, 1) * sampleBytes, self->bits);
            }
            self->offset += take * frameBytes;
            if (self->offset + frameBytes > buffer->data.size()) {
                ++at;
                self->offset = 0;
                // The slot is free before the buffer is done: its writer may queue it again at once.
                self->tail.store(at, std::memory_order_release);
                buffer->done.store(true, std::memory_order_release);
            }
        }
        if (frame > 0)
            self->fed = true;
        if (self->fed && frame < static_cast<std::size_t>(frames))
            self->underruns.fetch_add(1, std::memory_order_relaxed);
        std::fill(out + frame * outChannels, out + static_cast<std::size_t>(frames) * outChannels, 0.0f);
    }
};

WaveOutDevice::WaveOutDevice() : m_impl(std::make_unique<Impl>()) {}

WaveOutDevice::~WaveOutDevice()
{
    close();
}

std::uint32_t WaveOutDevice::open(std::uint32_t deviceId, int sampleRate, int bits)
{
    close();
    if (bits != 16 && bits != 24 && bits != 32)
        return kWaveBadFormat;
    const std::vector<AudioEndpoint> endpoints = audioRenderEndpoints();
    const AudioEndpoint* endpoint = nullptr;
    if (deviceId != kWaveMapper && deviceId < endpoints.size()) {
        endpoint = &endpoints[deviceId];
    }
    else {
        for (const AudioEndpoint& e : endpoints) {
            if (e.isDefault) {
                endpoint = &e;
                break;
            }
        }
    }
    if (endpoint == nullptr)
        return kWaveNoDriver;
    // Wave output plays at the device's own rate; a device that names none takes any.
    if (sampleRate <= 0 || (endpoint->preferredRate > 0 && endpoint->preferredRate != sampleRate))
        return kWaveBadFormat;
    m_impl->bits = bits;
    m_impl->name = endpoint->name;
    AudioOutputRequest request;
    request.endpointName = endpoint->name;
    request.sampleRate = sampleRate;
    request.bufferFrames = 256;
    // A reset the previous device never answered is over: the new device starts with the queue as it is.
    m_impl->resetDone.store(m_impl->resetAsked.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_impl->fed = false;
    m_impl->underruns.store(0, std::memory_order_relaxed);
    if (m_impl->output.open(request, &Impl::render, m_impl.get()) != 0)
        return kWaveNoDriver;
    if (m_impl->output.start() != 0) {
        m_impl->output.close();
        return kWaveNoDriver;
    }
    m_impl->open = true;
    m_impl->playing.store(true, std::memory_order_release);
    return kWaveNoError;
}

void WaveOutDevice::write(WaveBuffer& buffer)
{
    Impl& impl = *m_impl;
    const std::size_t at = impl.head.load(std::memory_order_relaxed);
    if (at - impl.tail.load(std::memory_order_acquire) >= waveQueueCapacity) {
        buffer.done.store(true, std::memory_order_release);
        return;
    }
    buffer.done.store(false, std::memory_order_release);
    impl.ring[at % waveQueueCapacity] = &buffer;
    impl.head.store(at + 1, std::memory_order_release);
}

void WaveOutDevice::reset()
{
    Impl& impl = *m_impl;
    if (!impl.playing.load(std::memory_order_acquire)) {
        impl.dropQueue();
        return;
    }
    const std::uint64_t asked = impl.resetAsked.load(std::memory_order_relaxed) + 1;
    impl.resetAsked.store(asked, std::memory_order_release);
    // The device calls every few milliseconds; one that has not answered in this long has stopped calling.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (impl.resetDone.load(std::memory_order_acquire) != asked) {
        if (std::chrono::steady_clock::now() > giveUp) {
            // Its next call, if one comes, finds the request still open and drops what is queued by then.
            const std::size_t end = impl.head.load(std::memory_order_relaxed);
            for (std::size_t at = impl.tail.load(std::memory_order_acquire); at != end; ++at)
                impl.ring[at % waveQueueCapacity]->done.store(true, std::memory_order_release);
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

void WaveOutDevice::close()
{
    if (!m_impl->open)
        return;
    m_impl->output.close();
    // The device's thread has ended: the queue is the writer's now.
    m_impl->playing.store(false, std::memory_order_release);
    reset();
    m_impl->open = false;
}

int WaveOutDevice::underruns() const
{
    return m_impl->underruns.load(std::memory_order_relaxed);
}

std::optional<int> WaveOutDevice::xruns() const
{
    if (!m_impl->open || !m_impl->output.reportsXruns())
        return std::nullopt;
    return static_cast<int>(m_impl->output.xruns());
}

bool WaveOutDevice::isOpen() const
{
    return m_impl->open;
}

const std::string& WaveOutDevice::deviceName() const
{
    return m_impl->name;
}

} // namespace brovane::platform

#include "platform/wave_out.h"

#include "platform/audio.h"

#include <algorithm>
#include <cstring>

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

    std::mutex mutex;
    std::deque<WaveBuffer*> queue;
    std::size_t offset = 0; // bytes of the front buffer already played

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
        std::lock_guard lock(self->mutex);
        while (frame < static_cast<std::size_t>(frames) && !self->queue.empty()) {
            WaveBuffer* buffer = self->queue.front();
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
                self->queue.pop_front();
                self->offset = 0;
                buffer->done.store(true, std::memory_order_release);
            }
        }
        std::fill(out + frame * outChannels, out + static_cast<std::size_t>(frames) * outChannels, 0.0f);
    }
};

WaveOutDevice::WaveOutDevice() : impl_(std::make_unique<Impl>()) {}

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
    impl_->bits = bits;
    impl_->name = endpoint->name;
    AudioOutputRequest request;
    request.endpointName = endpoint->name;
    request.sampleRate = sampleRate;
    request.bufferFrames = 256;
    if (impl_->output.open(request, &Impl::render, impl_.get()) != 0)
        return kWaveNoDriver;
    if (impl_->output.start() != 0) {
        impl_->output.close();
        return kWaveNoDriver;
    }
    impl_->open = true;
    return kWaveNoError;
}

void WaveOutDevice::write(WaveBuffer& buffer)
{
    buffer.done.store(false, std::memory_order_release);
    std::lock_guard lock(impl_->mutex);
    impl_->queue.push_back(&buffer);
}

void WaveOutDevice::reset()
{
    std::lock_guard lock(impl_->mutex);
    for (WaveBuffer* buffer : impl_->queue)
        buffer->done.store(true, std::memory_order_release);
    impl_->queue.clear();
    impl_->offset = 0;
}

void WaveOutDevice::close()
{
    if (!impl_->open)
        return;
    impl_->output.close();
    reset();
    impl_->open = false;
}

bool WaveOutDevice::isOpen() const
{
    return impl_->open;
}

const std::string& WaveOutDevice::deviceName() const
{
    return impl_->name;
}

} // namespace brovane::platform

#include "platform/audio.h"

#include "platform/system.h"

#include <rtaudio/RtAudio.h>
#include <samplerate.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace brovane::platform {
namespace {

bool testMode()
{
    const auto value = environmentVariable("BROVANE_TEST_MODE");
    return value && !value->empty();
}

// The sound systems in the order they are asked: a JACK server when one runs, then ALSA, then PulseAudio.
constexpr RtAudio::Api kApis[] = {RtAudio::UNIX_JACK, RtAudio::LINUX_ALSA, RtAudio::LINUX_PULSE};

struct SystemEndpoints {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    std::vector<AudioEndpoint> endpoints;
    std::vector<unsigned> deviceIds;
};

// The output devices of the first sound system that has any.
SystemEndpoints systemEndpoints()
{
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    for (RtAudio::Api api : kApis) {
        if (std::find(compiled.begin(), compiled.end(), api) == compiled.end())
            continue;
        SystemEndpoints found;
        found.api = api;
        try {
            RtAudio rt(api);
            rt.showWarnings(false);
            const unsigned count = rt.getDeviceCount();
            const unsigned fallback = count > 0 ? rt.getDefaultOutputDevice() : 0;
            for (unsigned i = 0; i < count; ++i) {
                try {
                    const RtAudio::DeviceInfo info = rt.getDeviceInfo(i);
                    if (!info.probed || info.outputChannels == 0)
                        continue;
                    found.endpoints.push_back({info.name, static_cast<int>(info.outputChannels),
                                               static_cast<int>(info.preferredSampleRate),
                                               info.isDefaultOutput || i == fallback});
                    found.deviceIds.push_back(i);
                } catch (const RtAudioError&) {
                }
            }
        } catch (const RtAudioError&) {
        }
        if (!found.endpoints.empty()) {
            // One default only: the first the system marks.
            bool seen = false;
            for (AudioEndpoint& e : found.endpoints) {
                e.isDefault = e.isDefault && !seen;
                seen = seen || e.isDefault;
            }
            if (!seen)
                found.endpoints.front().isDefault = true;
            return found;
        }
    }
    return {};
}

RtAudioFormat rtFormat(AudioSampleFormat format)
{
    switch (format) {
    case AudioSampleFormat::Int16:
        return RTAUDIO_SINT16;
    case AudioSampleFormat::Int24:
        return RTAUDIO_SINT24;
    case AudioSampleFormat::Int32:
        return RTAUDIO_SINT32;
    case AudioSampleFormat::Float32:
        break;
    }
    return RTAUDIO_FLOAT32;
}

}  // namespace

int audioSampleBytes(AudioSampleFormat format)
{
    switch (format) {
    case AudioSampleFormat::Int16:
        return 2;
    case AudioSampleFormat::Int24:
        return 3;
    case AudioSampleFormat::Int32:
    case AudioSampleFormat::Float32:
        break;
    }
    return 4;
}

std::vector<AudioEndpoint> audioRenderEndpoints()
{
    std::vector<AudioEndpoint> endpoints = systemEndpoints().endpoints;
    if (testMode())
        endpoints.push_back({kNullAudioEndpoint, 2, 0, endpoints.empty()});
    return endpoints;
}

struct AudioOutput::Impl {
    AudioOutputFormat format;
    AudioRenderFunction render = nullptr;
    void* context = nullptr;

    std::unique_ptr<RtAudio> rt;
    SRC_STATE* converter = nullptr;
    double ratio = 1.0;
    std::vector<float> input;  // one block at the asked rate, rendered for the converter
    int inputFrames = 0;

    bool null = false;
    std::thread nullThread;
    std::atomic<bool> nullRunning{false};
    std::vector<float> nullBuffer;

    static int rtCallback(void* out, void*, unsigned frames, double, RtAudioStreamStatus, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        if (self->converter == nullptr) {
            self->render(self->context, out, static_cast<int>(frames));
            return 0;
        }
        auto* samples = static_cast<float*>(out);
        const long got = src_callback_read(self->converter, self->ratio, static_cast<long>(frames), samples);
        const long done = std::max(got, 0L);
        std::fill(samples + done * self->format.channels, samples + static_cast<long>(frames) * self->format.channels,
                  0.0f);
        return 0;
    }

    static long converterInput(void* user, float** data)
    {
        auto* self = static_cast<Impl*>(user);
        self->render(self->context, self->input.data(), self->inputFrames);
        *data = self->input.data();
        return self->inputFrames;
    }

    void nullLoop()
    {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(format.bufferFrames) / format.sampleRate));
        auto next = Clock::now();
        while (nullRunning.load(std::memory_order_acquire)) {
            render(context, nullBuffer.data(), format.bufferFrames);
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    std::uint32_t openNull(const AudioOutputRequest& request)
    {
        null = true;
        format.endpointName = kNullAudioEndpoint;
        format.sampleRate = request.sampleRate;
        format.channels = 2;
        format.sampleFormat = AudioSampleFormat::Float32;
        format.bufferFrames = std::clamp(request.bufferFrames, 16, 4096);
        format.exclusive = false;
        format.latencySeconds = static_cast<double>(format.bufferFrames) / format.sampleRate;
        nullBuffer.assign(static_cast<std::size_t>(format.bufferFrames) * 2, 0.0f);
        return 0;
    }

    // One attempt on a system device; false when the sound system refuses it.
    bool tryOpen(RtAudio::Api api, unsigned deviceId, int channels, int rate, AudioSampleFormat sampleFormat,
                 unsigned& bufferFrames, bool hog)
    {
        try {
            rt = std::make_unique<RtAudio>(api);
            rt->showWarnings(false);
            RtAudio::StreamParameters parameters;
            parameters.deviceId = deviceId;
            parameters.nChannels = static_cast<unsigned>(channels);
            RtAudio::StreamOptions options;
            options.streamName = "brovane_vst";
            if (hog)
                options.flags |= RTAUDIO_HOG_DEVICE;
            rt->openStream(&parameters, nullptr, rtFormat(sampleFormat), static_cast<unsigned>(rate), &bufferFrames,
                           &Impl::rtCallback, this, &options);
            return true;
        } catch (const RtAudioError&) {
            rt.reset();
            return false;
        }
    }

    std::uint32_t openSystem(const SystemEndpoints& system, std::size_t index, const AudioOutputRequest& request)
    {
        const AudioEndpoint& endpoint = system.endpoints[index];
        const unsigned id = system.deviceIds[index];
        const int channels = std::min(endpoint.outputChannels, 2);
        format.endpointName = endpoint.name;
        format.channels = channels;
        unsigned frames = static_cast<unsigned>(std::clamp(request.bufferFrames, 16, 4096));

        // Only ALSA can give this process a device of its own; JACK and PulseAudio always share.
        if (request.exclusive && system.api == RtAudio::LINUX_ALSA &&
            tryOpen(system.api, id, channels, request.sampleRate, request.exclusiveFormat, frames, true)) {
            format.sampleRate = request.sampleRate;
            format.sampleFormat = request.exclusiveFormat;
            format.exclusive = true;
        } else {
            format.sampleFormat = AudioSampleFormat::Float32;
            format.sampleRate = request.sampleRate;
            frames = static_cast<unsigned>(std::clamp(request.bufferFrames, 16, 4096));
            // A JACK server takes only its own rate; elsewhere the asked rate is tried first.
            int deviceRate = request.sampleRate;
            const bool fixedRate = system.api == RtAudio::UNIX_JACK && endpoint.preferredRate > 0;
            if (fixedRate)
                deviceRate = endpoint.preferredRate;
            if (!tryOpen(system.api, id, channels, deviceRate, AudioSampleFormat::Float32, frames, false)) {
                if (fixedRate)
                    return kAudioOpenFailed;
                deviceRate = endpoint.preferredRate;
                if (deviceRate <= 0 || deviceRate == request.sampleRate ||
                    !tryOpen(system.api, id, channels, deviceRate, AudioSampleFormat::Float32, frames, false))
                    return kAudioOpenFailed;
            }
            if (deviceRate != request.sampleRate) {
                // The system runs at its own rate: render at the asked rate and convert, as a shared endpoint does.
                int error = 0;
                inputFrames = std::clamp(request.bufferFrames, 64, 4096);
                input.assign(static_cast<std::size_t>(inputFrames) * static_cast<std::size_t>(channels), 0.0f);
                ratio = static_cast<double>(deviceRate) / request.sampleRate;
                converter = src_callback_new(&Impl::converterInput, SRC_SINC_MEDIUM_QUALITY, channels, &error, this);
                if (converter == nullptr) {
                    closeSystem();
                    return kAudioOpenFailed;
                }
            }
        }
        format.bufferFrames = static_cast<int>(frames);
        long streamLatency = 0;
        try {
            streamLatency = rt->getStreamLatency();
        } catch (const RtAudioError&) {
        }
        const double deviceRate = converter != nullptr ? request.sampleRate * ratio : request.sampleRate;
        format.latencySeconds = (static_cast<double>(frames) + static_cast<double>(streamLatency)) / deviceRate +
                                (converter != nullptr ? static_cast<double>(inputFrames) / request.sampleRate : 0.0);
        return 0;
    }

    void closeSystem()
    {
        if (rt) {
            try {
                if (rt->isStreamRunning())
                    rt->stopStream();
                if (rt->isStreamOpen())
                    rt->closeStream();
            } catch (const RtAudioError&) {
            }
            rt.reset();
        }
        if (converter != nullptr)
            converter = src_delete(converter);
    }
};

AudioOutput::AudioOutput() : impl_(std::make_unique<Impl>()) {}

AudioOutput::~AudioOutput() { close(); }

std::uint32_t AudioOutput::open(const AudioOutputRequest& request, AudioRenderFunction render, void* context)
{
    close();
    impl_ = std::make_unique<Impl>();
    impl_->render = render;
    impl_->context = context;
    if (request.sampleRate <= 0 || render == nullptr)
        return kAudioOpenFailed;

    const SystemEndpoints system = systemEndpoints();
    const bool withNull = testMode();
    const std::size_t total = system.endpoints.size() + (withNull ? 1 : 0);
    if (total == 0)
        return kAudioOpenFailed;
    auto nameAt = [&](std::size_t i) -> const std::string& {
        static const std::string null = kNullAudioEndpoint;
        return i < system.endpoints.size() ? system.endpoints[i].name : null;
    };
    std::size_t chosen = total;
    if (!request.endpointName.empty()) {
        for (std::size_t i = 0; i < total && chosen == total; ++i) {
            if (nameAt(i).compare(0, request.endpointName.size(), request.endpointName) == 0)
                chosen = i;
        }
    }
    if (chosen == total) {
        chosen = system.endpoints.empty() ? 0 : system.endpoints.size();
        for (std::size_t i = 0; i < system.endpoints.size(); ++i) {
            if (system.endpoints[i].isDefault) {
                chosen = i;
                break;
            }
        }
    }
    if (chosen >= system.endpoints.size())
        return impl_->openNull(request);
    return impl_->openSystem(system, chosen, request);
}

const AudioOutputFormat& AudioOutput::format() const { return impl_->format; }

std::uint32_t AudioOutput::start()
{
    if (impl_->null) {
        impl_->nullRunning.store(true, std::memory_order_release);
        impl_->nullThread = std::thread([impl = impl_.get()] { impl->nullLoop(); });
        return 0;
    }
    if (!impl_->rt)
        return kAudioOpenFailed;
    try {
        impl_->rt->startStream();
        return 0;
    } catch (const RtAudioError&) {
        return kAudioOpenFailed;
    }
}

bool AudioOutput::alive() const
{
    if (impl_->null)
        return true;
    return impl_->rt && impl_->rt->isStreamOpen();
}

void AudioOutput::close()
{
    if (!impl_)
        return;
    if (impl_->nullThread.joinable()) {
        impl_->nullRunning.store(false, std::memory_order_release);
        impl_->nullThread.join();
    }
    impl_->closeSystem();
}

}  // namespace brovane::platform

// Capture through RtAudio on JACK. The sound system's callback copies each buffer into a lock-free ring of float
// frames; the reader takes contiguous runs of it as packets. A buffer that finds the ring full is dropped: the
// reader polls far more often than the ring fills.
#include "platform/audio_capture.h"

#include <rtaudio/RtAudio.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace brovane::platform {

namespace {

constexpr unsigned int bufferFrames = 256;

class RtAudioCapture final : public CaptureStream {
  public:
    RtAudioCapture(std::unique_ptr<RtAudio> audio, unsigned int device, int channels, unsigned int rate)
        : m_audio(std::move(audio)), m_device(device), m_channels(channels), m_rate(rate),
          m_ring(static_cast<std::size_t>(ringFrames) * static_cast<std::size_t>(channels))
    {
    }
    ~RtAudioCapture() override { stop(); }

    CaptureFormat format() override
    {
        return {m_channels, m_rate, SampleForm::float32, m_channels * static_cast<int>(sizeof(float))};
    }

    bool start() override
    {
        try {
            RtAudio::StreamParameters input;
            input.deviceId = m_device;
            input.nChannels = static_cast<unsigned int>(m_channels);
            unsigned int frames = bufferFrames;
            m_audio->openStream(nullptr, &input, RTAUDIO_FLOAT32, m_rate, &frames, &RtAudioCapture::onInput, this,
                                nullptr, &RtAudioCapture::onError);
            m_audio->startStream();
            open_ = true;
            return true;
        }
        catch (const RtAudioError&) {
            return false;
        }
    }

    bool nextPacket(CapturePacket& packet) override
    {
        const std::uint64_t written = m_written.load(std::memory_order_acquire);
        const std::uint64_t available = written - m_read;
        if (available == 0) {
            return false;
        }
        const std::uint64_t at = m_read % ringFrames;
        m_taken = static_cast<std::uint32_t>(std::min<std::uint64_t>(available, ringFrames - at));
        packet.data = reinterpret_cast<const std::uint8_t*>(m_ring.data() + at * static_cast<std::size_t>(m_channels));
        packet.frames = m_taken;
        packet.silent = false;
        return true;
    }

    void releasePacket() override
    {
        m_read += m_taken;
        m_taken = 0;
        m_readPublished.store(m_read, std::memory_order_release);
    }

    bool lost() override { return open_ && lostServer(); }

    void stop() override
    {
        if (!open_) {
            return;
        }
        open_ = false;
        try {
            if (lostServer()) {
                // RtAudio closes a stream its server dropped on a thread of its own; wait for it rather than close
                // the same stream from here.
                for (int i = 0; i < 200 && m_audio->isStreamOpen(); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return;
            }
            if (m_audio->isStreamRunning()) {
                m_audio->stopStream();
            }
            if (m_audio->isStreamOpen()) {
                m_audio->closeStream();
            }
        }
        catch (const RtAudioError&) {
        }
    }

  private:
    // A stream that stopped running without being stopped here was dropped by its server.
    bool lostServer()
    {
        try {
            return !m_audio->isStreamRunning();
        }
        catch (const RtAudioError&) {
            return true;
        }
    }

    static constexpr std::uint64_t ringFrames = 1 << 16;

    static int onInput(void* /*out*/, void* in, unsigned int frames, double /*time*/, RtAudioStreamStatus /*status*/,
                       void* self)
    {
        static_cast<RtAudioCapture*>(self)->take(static_cast<const float*>(in), frames);
        return 0;
    }

    // RtAudio 5 gives this callback no context; a stream that stops running shows through `lost`.
    static void onError(RtAudioError::Type /*type*/, const std::string& /*text*/) {}

    void take(const float* in, unsigned int frames)
    {
        if (in == nullptr) {
            return;
        }
        const std::uint64_t written = m_written.load(std::memory_order_relaxed);
        const std::uint64_t read = m_readPublished.load(std::memory_order_acquire);
        if (written - read + frames > ringFrames) {
            return;
        }
        const std::size_t ch = static_cast<std::size_t>(m_channels);
        for (unsigned int f = 0; f < frames; ++f) {
            const std::uint64_t at = (written + f) % ringFrames;
            std::memcpy(m_ring.data() + at * ch, in + static_cast<std::size_t>(f) * ch, ch * sizeof(float));
        }
        m_written.store(written + frames, std::memory_order_release);
    }

    std::unique_ptr<RtAudio> m_audio;
    unsigned int m_device;
    int m_channels;
    unsigned int m_rate;
    std::vector<float> m_ring;
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_readPublished{0};
    std::uint64_t m_read = 0;
    std::uint32_t m_taken = 0;
    bool open_ = false;
};

class RtAudioCaptureSystem final : public CaptureSystem {
  public:
    bool endpoints(std::vector<CaptureEndpoint>& found) override
    {
        try {
            RtAudio audio(RtAudio::UNIX_JACK);
            const unsigned int count = audio.getDeviceCount();
            for (unsigned int i = 0; i < count; ++i) {
                const RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
                if (info.probed && info.inputChannels > 0 && !info.name.empty()) {
                    found.push_back({info.name, info.name});
                }
            }
            return true;
        }
        catch (const RtAudioError&) {
            return false;
        }
    }

    std::unique_ptr<CaptureStream> open(const std::string& id) override
    {
        try {
            auto audio = std::make_unique<RtAudio>(RtAudio::UNIX_JACK);
            const unsigned int count = audio->getDeviceCount();
            for (unsigned int i = 0; i < count; ++i) {
                const RtAudio::DeviceInfo info = audio->getDeviceInfo(i);
                if (!info.probed || info.inputChannels == 0) {
                    continue;
                }
                if (id.empty() ? info.isDefaultInput || count == 1 : info.name == id) {
                    const unsigned int rate = info.preferredSampleRate != 0 ? info.preferredSampleRate : 48000;
                    return std::make_unique<RtAudioCapture>(std::move(audio), i, static_cast<int>(info.inputChannels),
                                                            rate);
                }
            }
        }
        catch (const RtAudioError&) {
        }
        return nullptr;
    }
};

} // namespace

CaptureSystem& systemCapture()
{
    static RtAudioCaptureSystem system;
    return system;
}

} // namespace brovane::platform

#include "app/viewers/wav_preview.h"

#include "platform/audio.h"
#include "platform/media.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace brovane::viewers {

namespace {

// One preview: its decoded samples, the position the audio thread has reached, and the watcher that lets the
// output go once the end has sounded.
class Preview {
  public:
    explicit Preview(platform::DecodedAudio audio) : m_audio(std::move(audio))
    {
        m_frames = m_audio.samples.size() / static_cast<std::size_t>(m_audio.channels);
    }
    ~Preview()
    {
        m_watcher = {}; // joins before the output and the samples go
        closeOutput();
    }
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    bool start()
    {
        platform::AudioOutputRequest request;
        request.sampleRate = m_audio.sampleRate;
        request.bufferFrames = 1024;
        if (m_output.open(request, &Preview::render, this) != 0) {
            return false;
        }
        m_outputChannels = std::max(1, m_output.format().channels);
        if (m_output.start() != 0) {
            closeOutput();
            return false;
        }
        m_watcher = std::jthread([this](std::stop_token stop) { watch(stop); });
        return true;
    }

    bool playing() const { return !m_ended.load(std::memory_order_acquire); }

  private:
    // Audio thread: float frames of the output's channel count; a mono file on both sides, a file of more channels
    // than the output by its first ones.
    static void render(void* context, void* interleaved, int frames)
    {
        auto* self = static_cast<Preview*>(context);
        auto* out = static_cast<float*>(interleaved);
        const auto outChannels = static_cast<std::size_t>(self->m_outputChannels);
        const auto inChannels = static_cast<std::size_t>(self->m_audio.channels);
        std::size_t position = self->m_position.load(std::memory_order_relaxed);
        for (int f = 0; f < frames; ++f, out += outChannels) {
            if (position >= self->m_frames) {
                std::fill(out, out + outChannels, 0.0f);
                continue;
            }
            const float* in = self->m_audio.samples.data() + position * inChannels;
            for (std::size_t c = 0; c < outChannels; ++c) {
                out[c] = in[std::min(c, inChannels - 1)];
            }
            ++position;
        }
        self->m_position.store(position, std::memory_order_relaxed);
        if (position >= self->m_frames) {
            self->m_ended.store(true, std::memory_order_release);
        }
    }

    void watch(const std::stop_token& stop)
    {
        while (!stop.stop_requested() && playing()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        closeOutput();
    }

    void closeOutput()
    {
        const std::lock_guard lock(m_closing);
        m_output.close();
        m_ended.store(true, std::memory_order_release);
    }

    platform::DecodedAudio m_audio;
    std::size_t m_frames = 0;
    int m_outputChannels = 2;
    std::atomic<std::size_t> m_position{0};
    std::atomic<bool> m_ended{false};
    std::mutex m_closing;
    platform::AudioOutput m_output;
    std::jthread m_watcher; // last: gone first
};

std::mutex g_previewMutex;
std::unique_ptr<Preview> g_preview;

} // namespace

bool playWavPreview(std::span<const std::uint8_t> wavBytes)
{
    const std::lock_guard lock(g_previewMutex);
    g_preview.reset();
    std::optional<platform::DecodedAudio> audio = platform::decodeAudioBytes(wavBytes.data(), wavBytes.size());
    if (!audio || audio->samples.empty()) {
        return false;
    }
    auto preview = std::make_unique<Preview>(std::move(*audio));
    if (!preview->start()) {
        return false;
    }
    g_preview = std::move(preview);
    return true;
}

void stopPlaySound()
{
    const std::lock_guard lock(g_previewMutex);
    g_preview.reset();
}

bool wavPreviewPlaying()
{
    const std::lock_guard lock(g_previewMutex);
    return g_preview && g_preview->playing();
}

} // namespace brovane::viewers

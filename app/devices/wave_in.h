#pragma once
// Audio input in the shape of the classic wave-in interface: eight buffers of 8192 bytes (2048 16-bit stereo frames)
// filled from the sound system's capture stream, handed over by a 15 ms poll on the UI thread. The capture stream
// fills a buffer only while it is queued; the poll delivers the full ones in the order they were filled and queues
// them again. Only the device's own rate is taken: another one opens nothing.

#include "app/shell/ui_thread.h"
#include "platform/audio_capture.h"
#include "platform/wave_out.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brovane::devices {

inline constexpr int waveInBufferCount = 8;
inline constexpr std::size_t waveInBufferBytes = 8192;
inline constexpr std::chrono::milliseconds waveInPollPeriod{15};

// The names of the inputs, in device order; empty when they cannot be listed.
std::vector<std::string> listWaveInDevices(platform::CaptureSystem& system = platform::systemCapture());

class WaveInCapture {
  public:
    using DataCallback = std::function<void(std::vector<std::int16_t>)>;

    WaveInCapture(std::unique_ptr<platform::CaptureStream> stream, DataCallback onData, shell::UiThread& ui);
    ~WaveInCapture();
    WaveInCapture(const WaveInCapture&) = delete;
    WaveInCapture& operator=(const WaveInCapture&) = delete;

    // Delivers every full buffer to onData and queues it again.
    void poll();
    // Delivers what is full, then ends the capture; the partly filled buffer is dropped. Once only.
    void stop();
    bool closed() const { return closed_; }

  private:
    struct Header {
        std::vector<std::uint8_t> data = std::vector<std::uint8_t>(waveInBufferBytes, 0);
        std::uint32_t bytesRecorded = 0;
        bool done = false;
    };
    // The device side: the stream's waiting packets into the queued buffers.
    void fill();

    std::unique_ptr<platform::CaptureStream> m_stream;
    DataCallback m_onData;
    shell::UiThread& ui_;
    shell::UiThread::TimerId m_timer = 0;
    std::vector<Header> m_headers;
    std::deque<std::size_t> m_queued; // in the order the buffers were queued, which is the order they fill in
    std::deque<std::size_t> m_filled; // full, in the order they filled
    bool closed_ = false;
};

// Opens the input at `position` in listWaveInDevices(), or the default input for platform::kWaveMapper (or a
// position past the list), at `sampleRate`, and starts it with its poll timer on `ui`. None when there is no such
// input, it does not start, or it runs at another rate.
std::unique_ptr<WaveInCapture> openWaveInCapture(std::uint32_t position, WaveInCapture::DataCallback onData,
                                                 int sampleRate, shell::UiThread& ui,
                                                 platform::CaptureSystem& system = platform::systemCapture());

} // namespace brovane::devices

#pragma once
// Wave output: a device opened by id for one integer PCM stereo format, fed buffer by buffer. Each written
// buffer is played in order and marked done once played; the caller refills done buffers. Shaped like the
// classic multimedia wave-out interface the program's audio output was designed around.
//
// Device ids are positions in waveOutDevices(); kWaveMapper (or any id past the list) is the default device. A
// device plays only at its own rate (no conversion): another rate is refused with kWaveBadFormat.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::platform {

// The most buffers queued on a device at once.
inline constexpr std::size_t waveQueueCapacity = 256;

inline constexpr std::uint32_t kWaveMapper = 0xFFFFFFFFu;
inline constexpr std::uint32_t kWaveNoError = 0;
inline constexpr std::uint32_t kWaveNoDriver = 6;   // no device could be opened
inline constexpr std::uint32_t kWaveBadFormat = 32; // the device does not take the format

// One entry per device: its name, or none when its capabilities cannot be read.
std::vector<std::optional<std::string>> waveOutDevices();

// One buffer of interleaved little-endian samples. done is set by the device once the buffer has played (and by
// reset); a new buffer starts done, so the first refill takes it.
struct WaveBuffer {
    explicit WaveBuffer(std::size_t bytes) : data(bytes, 0) {}
    std::vector<std::uint8_t> data;
    std::atomic<bool> done{true};
};

class WaveOutDevice {
  public:
    WaveOutDevice();
    ~WaveOutDevice();
    WaveOutDevice(const WaveOutDevice&) = delete;
    WaveOutDevice& operator=(const WaveOutDevice&) = delete;

    // Opens and starts the device for stereo integer PCM of 16, 24 or 32 bits. 0, or a code: kWaveBadFormat for
    // bits or a rate the device does not take, kWaveNoDriver when nothing could be opened.
    std::uint32_t open(std::uint32_t deviceId, int sampleRate, int bits);
    // Queues a buffer behind those already written and clears its done flag. The buffer must outlive its play.
    // At most waveQueueCapacity buffers wait at once: one more is not queued and comes back done at once.
    // One thread writes and resets; the device's thread plays without taking a lock or allocating.
    void write(WaveBuffer& buffer);
    // Stops playing: every queued buffer is marked done and dropped. The device's thread drops them at its next
    // call, which this waits for while the device plays; a device that has stopped calling is waited for no
    // longer than a few of its periods.
    void reset();
    void close();
    bool isOpen() const;
    const std::string& deviceName() const;
    // Calls of the device that found the queue short (and filled the rest with silence) since it was opened, once
    // it had begun to play; a reset or the wait before the first write is no shortfall.
    int underruns() const;
    // The device's own xruns as its sound system tells them since the open; none where it does not tell.
    std::optional<int> xruns() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace brovane::platform

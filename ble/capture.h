#pragma once
// The capture half of the library: one `Cap` per open capture in `captureTable`, each with a worker that converts
// the endpoint's packets to float stereo and keeps the newest 30 seconds in a ring the caller drains by polling.
#include "platform/audio_capture.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brovane::ble {

struct Cap {
    std::string deviceId;
    std::atomic<bool> stop{false};
    std::atomic<std::int32_t> state{0};
    std::atomic<float> peak{0.0f};
    std::mutex ringLock;
    std::uint32_t sampleRate = 0;
    std::vector<float> ring; // interleaved left/right
    std::uint64_t readIndex = 0;
    std::uint64_t count = 0;
    std::thread worker;
};

// The capture system every capture opens on: the system's, unless a test installed its own first.
void useCaptureSystem(platform::CaptureSystem* system);

// Left and right of one frame as floats; channels past the second are ignored, one channel is both.
void convertFrame(const std::uint8_t* frame, const platform::CaptureFormat& format, float& left, float& right);
bool acceptedFormat(const platform::CaptureFormat& format);

} // namespace brovane::ble

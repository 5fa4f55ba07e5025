#pragma once
// One of the app's four PCM rings: 32,768 stereo float frames with one writer (the app's thread) and one reader
// (the device's thread), lock-free.
//
// Each position word carries the ring's generation in its high half, so a reader that was mixing the ring while
// it was closed and reopened can neither publish its stale read position into the new generation nor read the
// new generation's write position against its old read position.

#include <atomic>
#include <cstdint>
#include <memory>

namespace brovane::engine {

class StreamRing {
  public:
    static constexpr std::uint32_t kFrames = 32768;

    // Resets the positions (both at `startPosition`), the underrun count and the started flag, allocating the
    // frames on the first open, then marks the ring open. Called by the opener only.
    void open(std::uint32_t startPosition = 0);
    // Marks the ring closed: the mixer stops reading it from its next chunk. The frames stay allocated.
    void close() { open_.store(false, std::memory_order_release); }
    bool isOpen() const { return open_.load(std::memory_order_acquire); }

    // Stores up to `count` frames of interleaved 16-bit stereo as value / 32768; returns the frames accepted
    // (0 when the ring is closed, count <= 0 or frames is null).
    std::int32_t write(const std::int16_t* frames, std::int32_t count);
    // Frames written and not yet played.
    std::uint32_t queued() const;
    std::uint32_t underruns() const { return m_underruns.load(std::memory_order_relaxed); }

    // Adds up to `m` queued frames to left and right at unity gain (the reader's side).
    void mixInto(float* left, float* right, std::int32_t m);

  private:
    static std::uint64_t word(std::uint32_t generation, std::uint32_t position)
    {
        return (static_cast<std::uint64_t>(generation) << 32) | position;
    }
    static std::uint32_t generationOf(std::uint64_t w) { return static_cast<std::uint32_t>(w >> 32); }
    static std::uint32_t positionOf(std::uint64_t w) { return static_cast<std::uint32_t>(w); }

    std::atomic<bool> open_{false};
    std::atomic<std::uint64_t> m_read{0};
    std::atomic<std::uint64_t> m_write{0};
    std::atomic<std::uint32_t> m_underruns{0};
    std::atomic<bool> m_started{false};
    std::uint32_t m_generation = 0;    // the opener's own count
    std::unique_ptr<float[]> m_frames; // left, right pairs
};

} // namespace brovane::engine

#include "engine/stream_ring.h"

#include <algorithm>

namespace brovane::engine {

void StreamRing::open(std::uint32_t startPosition)
{
    if (!m_frames)
        m_frames = std::make_unique<float[]>(static_cast<std::size_t>(kFrames) * 2);
    ++m_generation;
    // The read word first: a reader that sees the new read word and the old write word finds the generations
    // differ and skips the ring for that chunk.
    m_read.store(word(m_generation, startPosition), std::memory_order_release);
    m_write.store(word(m_generation, startPosition), std::memory_order_release);
    m_underruns.store(0, std::memory_order_relaxed);
    m_started.store(false, std::memory_order_relaxed);
    open_.store(true, std::memory_order_release);
}

std::int32_t StreamRing::write(const std::int16_t* source, std::int32_t count)
{
    if (!isOpen() || source == nullptr || count <= 0)
        return 0;
    const std::uint64_t w = m_write.load(std::memory_order_relaxed);
    const std::uint64_t r = m_read.load(std::memory_order_acquire);
    if (generationOf(w) != generationOf(r))
        return 0;
    const std::uint32_t queuedNow = positionOf(w) - positionOf(r);
    if (queuedNow > kFrames)
        return 0;
    const auto accepted =
        static_cast<std::int32_t>(std::min<std::uint32_t>(static_cast<std::uint32_t>(count), kFrames - queuedNow));
    float* frames = m_frames.get();
    const std::uint32_t start = positionOf(w);
    for (std::int32_t j = 0; j < accepted; ++j) {
        const std::uint32_t slot = (start + static_cast<std::uint32_t>(j)) & (kFrames - 1);
        frames[2 * slot] = source[2 * j] / 32768.0f;
        frames[2 * slot + 1] = source[2 * j + 1] / 32768.0f;
    }
    // A reopen between our loads and this store is the opener's business: the app writes only to a ring it holds
    // open, so the compare-and-swap fails only when the ring was reopened under a stale writer, whose frames are
    // then dropped.
    std::uint64_t expected = w;
    if (!m_write.compare_exchange_strong(expected, word(generationOf(w), start + static_cast<std::uint32_t>(accepted)),
                                         std::memory_order_release, std::memory_order_relaxed))
        return 0;
    return accepted;
}

std::uint32_t StreamRing::queued() const
{
    const std::uint64_t r = m_read.load(std::memory_order_acquire);
    const std::uint64_t w = m_write.load(std::memory_order_acquire);
    if (generationOf(w) != generationOf(r))
        return 0;
    return positionOf(w) - positionOf(r);
}

void StreamRing::mixInto(float* left, float* right, std::int32_t m)
{
    if (!isOpen() || m <= 0)
        return;
    const std::uint64_t r = m_read.load(std::memory_order_acquire);
    const std::uint64_t w = m_write.load(std::memory_order_acquire);
    if (generationOf(w) != generationOf(r))
        return; // reopened between the two loads: the new generation is read from the next chunk
    const std::uint32_t available = positionOf(w) - positionOf(r);
    if (available == 0 && !m_started.load(std::memory_order_relaxed))
        return; // a ring that never held data counts no underrun
    if (available != 0)
        m_started.store(true, std::memory_order_relaxed);
    const std::uint32_t k = std::min(static_cast<std::uint32_t>(m), std::min(available, kFrames));
    if (k < static_cast<std::uint32_t>(m))
        m_underruns.fetch_add(1, std::memory_order_relaxed);
    const float* frames = m_frames.get();
    const std::uint32_t start = positionOf(r);
    for (std::uint32_t j = 0; j < k; ++j) {
        const std::uint32_t slot = (start + j) & (kFrames - 1);
        left[j] += frames[2 * slot];
        right[j] += frames[2 * slot + 1];
    }
    // Only the generation that was read may advance: after a reopen the word differs and nothing is published.
    std::uint64_t expected = r;
    m_read.compare_exchange_strong(expected, word(generationOf(r), start + k), std::memory_order_release,
                                   std::memory_order_relaxed);
}

} // namespace brovane::engine

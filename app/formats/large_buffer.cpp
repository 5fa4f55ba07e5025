#include "app/formats/large_buffer.h"

#include "platform/memory.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/mman.h>

namespace brovane::formats {

namespace {
constexpr std::size_t kLargeBuffer = std::size_t{8} << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::size_t kSmallestKept = std::size_t{64} << 10;
constexpr std::size_t kMostKept = std::size_t{16} << 20;

// Buffers of files no longer held, in the order they were let go.
class KeptBuffers {
  public:
    // The smallest kept buffer that holds `size` bytes without wasting more than a quarter of them.
    std::optional<ByteVector> take(std::size_t size)
    {
        std::lock_guard lock(m_mutex);
        auto best = m_kept.end();
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            const std::size_t capacity = it->capacity();
            if (capacity >= size && capacity - size <= size / 4 + kSmallestKept &&
                (best == m_kept.end() || capacity < best->capacity()))
                best = it;
        }
        if (best == m_kept.end())
            return std::nullopt;
        ByteVector taken = std::move(*best);
        m_kept.erase(best);
        m_total -= taken.capacity();
        return taken;
    }

    void give(ByteVector&& buffer) noexcept
    {
        const std::size_t capacity = buffer.capacity();
        if (capacity < kSmallestKept || capacity >= kLargeBuffer)
            return;
        try {
            std::lock_guard lock(m_mutex);
            m_kept.push_back(std::move(buffer));
            m_total += capacity;
            while (m_total > kMostKept) {
                m_total -= m_kept.front().capacity();
                m_kept.erase(m_kept.begin());
            }
        }
        catch (...) {
            // Not kept: the buffer is freed as it would have been.
        }
    }

  private:
    std::mutex m_mutex;
    std::vector<ByteVector> m_kept;
    std::size_t m_total = 0;
};

KeptBuffers& keptBuffers()
{
    // Never destroyed: file bytes held by other statics are let go after the end of main.
    static KeptBuffers* const kept = new KeptBuffers;
    return *kept;
}

} // namespace

void reserveLargeBuffer(ByteVector& bytes, std::size_t size)
{
    const bool fresh = bytes.capacity() < size;
    bytes.reserve(size);
    if (!fresh || size < kLargeBuffer)
        return;
    // Only whole huge pages inside the buffer; where the system has none to give, the advice changes nothing.
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
    if (last > first)
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

std::shared_ptr<ByteVector> fileBuffer(std::size_t size)
{
    // Before the first file of a set lands in memory: bank-sized blocks must not leave heaps that keep them.
    platform::useFixedAllocatorThresholds();
    std::optional<ByteVector> kept = size >= kSmallestKept ? keptBuffers().take(size) : std::nullopt;
    auto* buffer = new ByteVector(kept ? std::move(*kept) : ByteVector());
    std::shared_ptr<ByteVector> owned(buffer, [](ByteVector* b) {
        keptBuffers().give(std::move(*b));
        delete b;
    });
    if (buffer->size() < size) {
        reserveLargeBuffer(*buffer, size);
        buffer->resize(size);
    }
    return owned;
}

} // namespace brovane::formats

#pragma once
// References the render thread lets go of without freeing what they hold: the render thread hands them in, the
// UI thread lets them go. One producer and one consumer, a fixed number of places, no lock and no allocation.
#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

namespace brovane::synth_engine {

template <class T, std::size_t N> class RetireRing {
    static_assert(N > 0 && (N & (N - 1)) == 0, "a power of two: every index is masked");

  public:
    static constexpr std::size_t capacity() { return N; }

    // Producer only. Takes `value` when there is room; when full, `value` is left as it was and false returned.
    bool push(T& value)
    {
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail - m_head.load(std::memory_order_acquire) == N)
            return false;
        m_slots[tail & (N - 1)] = std::move(value);
        value = T{};
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer only: lets go of everything handed in so far; how many.
    std::size_t drain()
    {
        std::size_t head = m_head.load(std::memory_order_relaxed);
        const std::size_t tail = m_tail.load(std::memory_order_acquire);
        const std::size_t count = tail - head;
        for (; head != tail; ++head) {
            m_slots[head & (N - 1)] = T{};
            m_head.store(head + 1, std::memory_order_release);
        }
        return count;
    }

    // Either side may read it; the other side may change it meanwhile.
    std::size_t size() const { return m_tail.load(std::memory_order_acquire) - m_head.load(std::memory_order_acquire); }

  private:
    std::array<T, N> m_slots{};
    alignas(64) std::atomic<std::size_t> m_head{0};
    alignas(64) std::atomic<std::size_t> m_tail{0};
};

} // namespace brovane::synth_engine

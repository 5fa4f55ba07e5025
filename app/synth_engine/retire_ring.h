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
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == N)
            return false;
        slots_[tail & (N - 1)] = std::move(value);
        value = T{};
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer only: lets go of everything handed in so far; how many.
    std::size_t drain()
    {
        std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        const std::size_t count = tail - head;
        for (; head != tail; ++head) {
            slots_[head & (N - 1)] = T{};
            head_.store(head + 1, std::memory_order_release);
        }
        return count;
    }

    // Either side may read it; the other side may change it meanwhile.
    std::size_t size() const { return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire); }

  private:
    std::array<T, N> slots_{};
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

} // namespace brovane::synth_engine

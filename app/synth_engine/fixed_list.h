#pragma once
// A list of at most N values held in place: the engine's note paths keep their lists in it so a note allocates
// nothing. A value past the capacity is refused, never stored elsewhere.
#include <algorithm>
#include <array>
#include <cstddef>

namespace brovane::synth_engine {

template <class T, std::size_t N> class FixedList {
  public:
    static constexpr std::size_t capacity() { return N; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool full() const { return size_ == N; }
    void clear() { size_ = 0; }
    // False, and nothing stored, when the list is full.
    bool push_back(const T& value)
    {
        if (size_ == N)
            return false;
        items_[size_++] = value;
        return true;
    }
    // Removes every entry equal to `value`, keeping the others in order.
    void erase(const T& value) { size_ = static_cast<std::size_t>(std::remove(begin(), end(), value) - begin()); }
    bool contains(const T& value) const { return std::find(begin(), end(), value) != end(); }

    T* begin() { return items_.data(); }
    T* end() { return items_.data() + size_; }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + size_; }
    T& front() { return items_[0]; }
    const T& front() const { return items_[0]; }
    T& back() { return items_[size_ - 1]; }
    const T& back() const { return items_[size_ - 1]; }
    T& operator[](std::size_t i) { return items_[i]; }
    const T& operator[](std::size_t i) const { return items_[i]; }

  private:
    std::array<T, N> items_{};
    std::size_t size_ = 0;
};

} // namespace brovane::synth_engine

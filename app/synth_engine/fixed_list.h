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
        m_items[size_++] = value;
        return true;
    }
    // Removes every entry equal to `value`, keeping the others in order.
    void erase(const T& value) { size_ = static_cast<std::size_t>(std::remove(begin(), end(), value) - begin()); }
    bool contains(const T& value) const { return std::find(begin(), end(), value) != end(); }

    T* begin() { return m_items.data(); }
    T* end() { return m_items.data() + size_; }
    const T* begin() const { return m_items.data(); }
    const T* end() const { return m_items.data() + size_; }
    T& front() { return m_items[0]; }
    const T& front() const { return m_items[0]; }
    T& back() { return m_items[size_ - 1]; }
    const T& back() const { return m_items[size_ - 1]; }
    T& operator[](std::size_t i) { return m_items[i]; }
    const T& operator[](std::size_t i) const { return m_items[i]; }

  private:
    std::array<T, N> m_items{};
    std::size_t size_ = 0;
};

} // namespace brovane::synth_engine

// A vector that keeps up to N elements inside the object and only moves to the heap beyond that. An opened style
// holds a handful of short lists per element and chord variation (track records, the chord table, track references);
// as std::vector each was one allocation and one free, which made up a large share of opening a style.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace brovane::formats {

// Elements live either in m_inline or in one heap block, and m_data points at whichever is in use;
// comparing it with the inline address tells the two apart. The trivial T lets elements be moved
// with memcpy and dropped by lowering m_size alone. Clearing or erasing keeps a heap block for
// reuse. Growth invalidates pointers into the vector, and so does moving a vector whose elements
// are inline.
template <class T, std::size_t N>
requires std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T> &&(N > 0) class InlineVector {
  public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;

    // Leaves the storage as it is: clearing it would cost as much as filling it, and only the first size() count.
    InlineVector() noexcept {} // NOLINT(modernize-use-equals-default)
    InlineVector(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    explicit InlineVector(size_type count, const T& value = T()) { resize(count, value); }
    template <std::input_iterator It> InlineVector(It first, It last) { assign(first, last); }
    InlineVector(const std::vector<T>& values) { assign(values.begin(), values.end()); } // NOLINT
    InlineVector(const InlineVector& other) { copyFrom(other); }
    InlineVector(InlineVector&& other) noexcept { takeFrom(other); }
    InlineVector& operator=(const InlineVector& other)
    {
        if (this != &other) {
            // Emptied first so that growing does not carry over elements about to be overwritten.
            // A block that is large enough is reused.
            m_size = 0;
            copyFrom(other);
        }
        return *this;
    }
    InlineVector& operator=(InlineVector&& other) noexcept
    {
        // Without this test a self-move would release the elements before taking them.
        if (this != &other) {
            release();
            takeFrom(other);
        }
        return *this;
    }
    InlineVector& operator=(std::initializer_list<T> values)
    {
        assign(values.begin(), values.end());
        return *this;
    }
    ~InlineVector() { release(); }

    // A copy as a standard vector, for callers that keep or pass one.
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); } // NOLINT(google-explicit-constructor)

    template <std::input_iterator It> void assign(It first, It last)
    {
        // The storage is refilled from the start, so the range must not point into this vector.
        clear();
        // A single-pass input range cannot be counted without using it up, so it grows as it goes.
        if constexpr (std::forward_iterator<It>)
            reserve(static_cast<size_type>(std::distance(first, last)));
        for (; first != last; ++first)
            push_back(*first);
    }

    size_type size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    size_type capacity() const noexcept { return m_capacity; }

    T* data() noexcept { return m_data; }
    const T* data() const noexcept { return m_data; }
    iterator begin() noexcept { return m_data; }
    iterator end() noexcept { return m_data + m_size; }
    const_iterator begin() const noexcept { return m_data; }
    const_iterator end() const noexcept { return m_data + m_size; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    T& operator[](size_type i) noexcept { return m_data[i]; }
    const T& operator[](size_type i) const noexcept { return m_data[i]; }
    T& at(size_type i) { return m_data[checked(i)]; }
    const T& at(size_type i) const { return m_data[checked(i)]; }
    T& front() noexcept { return m_data[0]; }
    const T& front() const noexcept { return m_data[0]; }
    T& back() noexcept { return m_data[m_size - 1]; }
    const T& back() const noexcept { return m_data[m_size - 1]; }

    void reserve(size_type count)
    {
        if (count > m_capacity)
            grow(count);
    }
    void clear() noexcept { m_size = 0; }
    void push_back(const T& value)
    {
        if (m_size == m_capacity) {
            const T copy = value; // the value may be one of ours
            // Capacity is at least N, which is above 0, so doubling gains room: with N = 4 it goes
            // 4, 8, 16.
            grow(m_capacity * 2);
            m_data[m_size++] = copy;
            return;
        }
        m_data[m_size++] = value;
    }
    template <class... Args> T& emplace_back(Args&&... args)
    {
        push_back(T{std::forward<Args>(args)...});
        return back();
    }
    // The vector must not be empty, as m_size is unsigned and would wrap.
    void pop_back() noexcept { --m_size; }
    void resize(size_type count) { resize(count, T()); }
    // The new elements are left as the storage holds them, for a caller that writes each of them next.
    void resizeForOverwrite(size_type count)
    {
        reserve(count);
        m_size = count;
    }
    void resize(size_type count, const T& value)
    {
        // Grows to exactly count, not by doubling. A count below the size skips this and the loop,
        // and only shortens the vector.
        reserve(count);
        for (size_type i = m_size; i < count; ++i)
            ::new (static_cast<void*>(m_data + i)) T(value);
        m_size = count;
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        T* at = m_data + (first - m_data);
        const auto removed = static_cast<size_type>(last - first);
        // The ranges may overlap, hence memmove: erasing places 1 and 2 of a b c d e moves d and e
        // to place 1, leaves size 3 and returns the place of d.
        std::memmove(static_cast<void*>(at), at + removed, sizeof(T) * static_cast<size_type>(end() - last));
        m_size -= removed;
        return at;
    }
    iterator erase(const_iterator position) { return erase(position, position + 1); }
    iterator insert(const_iterator position, const T& value)
    {
        // Kept as an index because push_back may free the block position points into. Inserting x
        // at 1 in a b c first gives a b c x, and the rotate turns that into a x b c.
        const auto at = static_cast<size_type>(position - m_data);
        push_back(value);
        std::rotate(m_data + at, m_data + m_size - 1, m_data + m_size);
        return m_data + at;
    }

    friend bool operator==(const InlineVector& a, const InlineVector& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const InlineVector& a, const std::vector<T>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    size_type checked(size_type i) const
    {
        if (i >= m_size)
            throw std::out_of_range("InlineVector::at");
        return i;
    }
    bool onHeap() const noexcept { return m_data != inlineData(); }
    T* inlineData() noexcept { return std::launder(reinterpret_cast<T*>(m_inline)); }
    const T* inlineData() const noexcept { return std::launder(reinterpret_cast<const T*>(m_inline)); }
    void grow(size_type count)
    {
        count = std::max(count, N);
        // Allocation comes first: if it throws, the vector is unchanged. The elements are copied
        // before release frees the old block, and m_size stays as it was.
        T* bigger = std::allocator<T>().allocate(count);
        if (m_size > 0)
            std::memcpy(static_cast<void*>(bigger), m_data, sizeof(T) * m_size);
        release();
        m_data = bigger;
        m_capacity = count;
    }
    void release() noexcept
    {
        // The allocator must be given the same count it allocated, so m_capacity has to match the
        // block exactly. m_size is not touched here; callers see to it.
        if (onHeap())
            std::allocator<T>().deallocate(m_data, m_capacity);
        m_data = inlineData();
        m_capacity = N;
    }
    void copyFrom(const InlineVector& other)
    {
        reserve(other.m_size);
        if (other.m_size > 0)
            std::memcpy(static_cast<void*>(m_data), other.m_data, sizeof(T) * other.m_size);
        m_size = other.m_size;
    }
    // `this` holds nothing on the heap.
    void takeFrom(InlineVector& other) noexcept
    {
        // Taking over the block and pointing other back at its inline storage keeps both
        // destructors from freeing the same block.
        if (other.onHeap()) {
            m_data = other.m_data;
            m_capacity = other.m_capacity;
            other.m_data = other.inlineData();
            other.m_capacity = N;
        }
        else if (other.m_size > 0) {
            // Inline elements sit inside other and have to be copied; they fit because this has
            // room for N.
            std::memcpy(static_cast<void*>(m_data), other.m_data, sizeof(T) * other.m_size);
        }
        m_size = other.m_size;
        other.m_size = 0;
    }

    alignas(T) unsigned char m_inline[sizeof(T) * N];
    // Set before a constructor body runs, so reserve and release work from the start.
    T* m_data = inlineData();
    size_type m_size = 0;
    size_type m_capacity = N;
};

} // namespace brovane::formats

// Byte buffers shared between a file and the records, chunks and payloads read from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace brovane::formats {

using ByteView = std::span<const std::uint8_t>;
using ByteVector = std::vector<std::uint8_t>;

// An immutable slice of a shared byte buffer. Copies and slices share the storage, so a bank read from disk is held
// once however many entries, items and listings point into it. Equality compares contents. The bytes never change,
// so copies may be read from several threads at once.
class SharedBytes {
  public:
    SharedBytes() = default;
    SharedBytes(ByteVector bytes); // NOLINT(google-explicit-constructor): takes ownership, no copy
    SharedBytes(std::initializer_list<std::uint8_t> bytes) : SharedBytes(ByteVector(bytes)) {}
    static SharedBytes copyOf(ByteView bytes);
    // The first `size` bytes of a buffer its owner reuses: the owner refills it only once no slice of it is left
    // (the buffer's use count back to its own one), so the bytes never change under a reader.
    static SharedBytes ofBuffer(std::shared_ptr<const ByteVector> buffer, std::size_t size);

    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    ByteView view() const { return {m_data, m_size}; }
    operator ByteView() const { return view(); } // NOLINT(google-explicit-constructor)
    std::uint8_t operator[](std::size_t i) const { return m_data[i]; }
    const std::uint8_t* begin() const { return m_data; }
    const std::uint8_t* end() const { return m_data + m_size; }

    // A slice sharing this storage; std::out_of_range when it does not lie inside.
    SharedBytes slice(std::size_t offset, std::size_t length) const;
    SharedBytes slice(std::size_t offset) const;
    // The same slice counted apart: copies of the result change a count of their own, which holds the storage once.
    // Threads that copy slices of one file's bytes then stop fighting over that file's count.
    SharedBytes withOwnCount() &&;
    ByteVector toVector() const { return ByteVector(begin(), end()); }

    // True when both are the very same slice of the very same storage (not merely equal bytes).
    bool isSameSliceAs(const SharedBytes& other) const
    {
        return m_data == other.m_data && m_size == other.m_size && m_storage == other.m_storage;
    }

    friend bool operator==(const SharedBytes& a, const SharedBytes& b);

  private:
    std::shared_ptr<const ByteVector> m_storage;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

bool bytesEqual(ByteView a, ByteView b);

// Reads a whole file; std::filesystem::filesystem_error when it cannot.
SharedBytes readFileBytes(const std::filesystem::path& path);

// Writes through a temporary sibling flushed to disk and a rename, creating the parent folders; the old file stays
// intact until the new one is complete. std::filesystem::filesystem_error on failure.
void writeFileBytes(const std::filesystem::path& path, ByteView bytes);

// Big-endian fields. Readers expect the caller to have checked the range.
inline std::uint16_t readBe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t readBe32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint16_t readLe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t readLe32(const std::uint8_t* p)
{
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}
inline void writeBe16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void writeBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
inline void appendBe16(ByteVector& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
inline void appendBe32(ByteVector& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
inline void appendBytes(ByteVector& out, ByteView bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}
inline void appendText(ByteVector& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace brovane::formats

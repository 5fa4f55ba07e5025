// Content digests and small helpers shared by the set readers, the merge and the checks.
#pragma once

#include "app/formats/bytes.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace brovane::formats {

// 64-bit FNV-1a (offset basis 0xcbf29ce484222325, prime 0x100000001b3, wrap-around) over the byte strings in order,
// as a signed 64-bit value.
std::int64_t fnv1a64(std::span<const ByteView> parts);
std::int64_t fnv1a64(std::initializer_list<ByteView> parts);
std::int64_t fnv1a64(ByteView bytes);

// 64-bit XXH3 (seed 0) of the bytes, as a signed 64-bit value. Held in memory only: no file stores it.
std::int64_t fastHash64(ByteView bytes);

// A file's length and the 128-bit XXH3 (seed 0) of its bytes: what a save wrote, checked against what is read back.
struct ContentDigest {
    std::uint64_t size = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    friend bool operator==(const ContentDigest&, const ContentDigest&) = default;
};

// ContentDigest of bytes handed in pieces, in order.
class StreamingDigest {
  public:
    StreamingDigest();
    ~StreamingDigest();
    StreamingDigest(const StreamingDigest&) = delete;
    StreamingDigest& operator=(const StreamingDigest&) = delete;

    void add(ByteView bytes);
    ContentDigest digest() const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
    std::uint64_t m_size = 0;
};

// The byte count in decimal, ":", and fastHash64 as a signed number in lower-case hex ("-" first when negative).
std::string contentKey(ByteView bytes);

// Lower-case hex, two digits per byte, no separator.
std::string hexOfBytes(ByteView bytes);

// bytes / 1048576 with one decimal below 10485760 bytes and none from there on, then " MB".
std::string formatMegabytes(std::uint64_t bytes);

// The case-insensitive key of a path: normalised (forward slashes, no "." segments, ".." folded, no trailing
// slash) and in upper case (ASCII, Latin-1 and Latin Extended-A letters).
std::string pathKey(std::string_view path);

// A style place: the bank key and the 0-based slot; shown as the key, "/" and the slot + 1.
struct SlotRef {
    std::string bank;
    int slot = 0;
    std::string text() const;
    friend bool operator==(const SlotRef&, const SlotRef&) = default;
    friend auto operator<=>(const SlotRef&, const SlotRef&) = default;
};

} // namespace brovane::formats

#include "app/formats/large_buffer.h"

#include <cstdint>

#include <sys/mman.h>

namespace brovane::formats {

namespace {
constexpr std::size_t kLargeBuffer = std::size_t{8} << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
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

} // namespace brovane::formats

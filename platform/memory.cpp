#include "platform/memory.h"

#include <malloc.h>

namespace brovane::platform {

namespace {
constexpr int kLargeBlock = 8 << 20;
constexpr int kKeptAtTop = 8 << 20;
} // namespace

void useFixedAllocatorThresholds()
{
    static const bool set = [] {
        // Each setting also ends the allocator's own raising of both thresholds.
        const bool mapped = ::mallopt(M_MMAP_THRESHOLD, kLargeBlock) == 1;
        const bool trimmed = ::mallopt(M_TRIM_THRESHOLD, kKeptAtTop) == 1;
        return mapped && trimmed;
    }();
    (void)set;
}

} // namespace brovane::platform

#pragma once
// How the process's allocator treats large blocks.

namespace brovane::platform {

// Sets fixed thresholds for the whole process, once (later calls change nothing). Left to itself the C library's
// allocator raises both after a large block is freed, so that each thread's heap then keeps free space of up to twice
// the largest block freed so far and never gives it back: after a few sample banks of 20 MiB every heap that touched
// one held tens of megabytes it no longer used, and each conversion of a set started higher than the one before.
// Fixed, blocks of 8 MiB and more are mapped apart and go back to the system when freed (the program asks huge pages
// for such buffers), and free space above 8 MiB at the top of a heap is given back.
void useFixedAllocatorThresholds();

} // namespace brovane::platform

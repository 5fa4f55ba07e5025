#pragma once
// Takes over the program's allocator entry points (operator new and the malloc family, forwarded to the C library's
// own allocator) so that a test can count allocations. Include it in exactly one file of a test program; that file
// defines brovaneNoteAllocation, which every allocation calls first.

#include <malloc.h>

#include <cerrno>
#include <cstddef>
#include <new>

void brovaneNoteAllocation();
// A test that also counts frees defines this; for the others it stays null and frees are not counted.
void brovaneNoteFree() __attribute__((weak));
inline void brovaneCountFree(void* pointer)
{
    if (pointer != nullptr && brovaneNoteFree != nullptr)
        brovaneNoteFree();
}

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

extern "C" {
void* malloc(std::size_t size)
{
    brovaneNoteAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    brovaneNoteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size)
{
    brovaneNoteAllocation();
    return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    brovaneNoteAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    brovaneNoteAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    brovaneNoteAllocation();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
void free(void* pointer)
{
    brovaneCountFree(pointer);
    __libc_free(pointer);
}
}

void* operator new(std::size_t size)
{
    brovaneNoteAllocation();
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    brovaneNoteAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept
{
    brovaneCountFree(p);
    __libc_free(p);
}
void operator delete[](void* p) noexcept
{
    brovaneCountFree(p);
    __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    brovaneCountFree(p);
    __libc_free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    brovaneCountFree(p);
    __libc_free(p);
}

#pragma once
// Takes over pthread_mutex_lock and pthread_mutex_trylock (forwarded to the C library's own, found through dlsym)
// so that a test can count the locks a path takes: std::mutex and its try_lock come here. Include it in exactly one
// file of a test program; that file defines brovaneNoteLock, which every lock and try calls first.

#include <dlfcn.h>
#include <pthread.h>

void brovaneNoteLock();
// A test that tells tries from waits defines this: a try then calls it instead of brovaneNoteLock.
void brovaneNoteTryLock() __attribute__((weak));

namespace brovane::testing::lock_hooks {

using LockCall = int (*)(pthread_mutex_t*);

// Found at the first lock; no guard variable, since a guard would itself lock.
inline LockCall libraryCall(LockCall& cached, const char* name)
{
    if (cached == nullptr)
        cached = reinterpret_cast<LockCall>(::dlsym(RTLD_NEXT, name));
    return cached;
}

inline LockCall lockCall = nullptr;
inline LockCall tryLockCall = nullptr;

} // namespace brovane::testing::lock_hooks

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
    brovaneNoteLock();
    return brovane::testing::lock_hooks::libraryCall(brovane::testing::lock_hooks::lockCall,
                                                     "pthread_mutex_lock")(mutex);
}
int pthread_mutex_trylock(pthread_mutex_t* mutex) noexcept
{
    if (brovaneNoteTryLock != nullptr)
        brovaneNoteTryLock();
    else
        brovaneNoteLock();
    return brovane::testing::lock_hooks::libraryCall(brovane::testing::lock_hooks::tryLockCall,
                                                     "pthread_mutex_trylock")(mutex);
}
}

#pragma once
// Memory another process can take away under this one's mapping: a mapped file shrunk or gone, a shared block cut
// short (ftruncate) by another process of the user. The next read or write of a page the object no longer backs
// raises SIGBUS, which would end the program; a check of the size before the access cannot close that, since the
// cut may come between the two. Inside a bus guard the fault ends the guarded work early instead.

#include <cstddef>

namespace brovane::platform {

// Installs the fault handler, once per process; the first guarded run does it otherwise. A system call: real-time
// code calls this before its first guarded run (when it maps the memory), so that run makes none.
void prepareBusGuard();

// Runs work(context) with a SIGBUS at an address inside [begin, begin + bytes) (the whole pages around them) turned
// into an early end of the work: false comes back then, true when the work ran to its end. Cut short, the work must
// hold nothing that needs cleaning up (no allocation, no lock, no object with a destructor) and must not throw.
// Guards nest: the innermost whose range holds the address ends. Any other fault goes to the handler that was
// installed before. Once prepared, a run allocates nothing and makes no system call.
bool runBusGuarded(const void* begin, std::size_t bytes, void (*work)(void*), void* context);

// runBusGuarded over a callable, which runs in place (work is neither copied nor moved).
template <class Work> bool busGuarded(const void* begin, std::size_t bytes, Work& work)
{
    return runBusGuarded(
        begin, bytes, [](void* context) { (*static_cast<Work*>(context))(); }, &work);
}

} // namespace brovane::platform

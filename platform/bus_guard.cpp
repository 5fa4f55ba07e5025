#include "platform/bus_guard.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <mutex>

#include <pthread.h>

#include <unistd.h>

namespace brovane::platform {

namespace {

struct Guard {
    sigjmp_buf jump;
    std::uintptr_t first = 0; // the first byte of the guarded pages
    std::uintptr_t end = 0;   // one past their last byte
    Guard* outer = nullptr;
};

// The guards of the threads inside a guarded run, a slot per thread. No thread-local variable: in a plug-in loaded
// into a host, one would either take the host's scarce static TLS or allocate on the first run of each thread (the
// host's audio thread among them). The handler finds its slot by the faulting thread.
struct Slot {
    std::atomic<pthread_t> owner{};
    std::atomic<Guard*> innermost{nullptr};
};
constexpr int kSlots = 256;
Slot slots[kSlots];

__attribute__((noinline)) Slot* slotOf(pthread_t self)
{
    for (Slot& slot : slots)
        if (pthread_equal(slot.owner.load(std::memory_order_acquire), self))
            return &slot;
    return nullptr;
}

__attribute__((noinline)) Slot* claimSlot(pthread_t self)
{
    if (Slot* mine = slotOf(self))
        return mine;
    for (Slot& slot : slots) {
        pthread_t none{};
        if (slot.owner.compare_exchange_strong(none, self, std::memory_order_acq_rel))
            return &slot;
    }
    return nullptr;
}

struct sigaction earlierBusAction {};

void onBusError(int signal, siginfo_t* info, void* context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (Slot* slot = slotOf(pthread_self())) {
        for (Guard* guard = slot->innermost.load(std::memory_order_acquire); guard != nullptr; guard = guard->outer) {
            if (address >= guard->first && address < guard->end) {
                slot->innermost.store(guard->outer, std::memory_order_release);
                siglongjmp(guard->jump, 1);
            }
        }
    }
    if ((earlierBusAction.sa_flags & SA_SIGINFO) != 0 && earlierBusAction.sa_sigaction != nullptr) {
        earlierBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (earlierBusAction.sa_handler != SIG_DFL && earlierBusAction.sa_handler != SIG_IGN) {
        earlierBusAction.sa_handler(signal);
        return;
    }
    // Not an access of ours: the faulting instruction runs again under the default action, which ends the program
    // as it would have without this handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
}

std::uintptr_t pageSize = 4096;

void installBusHandler()
{
    pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    sigemptyset(&action.sa_mask);
    // Not deferred: the jump out of the handler then leaves SIGBUS unblocked without saving the signal mask on
    // every guarded run.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    ::sigaction(SIGBUS, &action, &earlierBusAction);
}

std::once_flag installed;

} // namespace

void prepareBusGuard()
{
    std::call_once(installed, installBusHandler);
}

bool runBusGuarded(const void* begin, std::size_t bytes, void (*work)(void*), void* context)
{
    prepareBusGuard();
    Slot* const slot = claimSlot(pthread_self());
    if (slot == nullptr) {
        // More threads at once than slots: the work runs as it would without a guard.
        work(context);
        return true;
    }
    const std::uintptr_t page = pageSize;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    Guard guard;
    guard.first = start & ~(page - 1);
    guard.end = start + bytes > UINTPTR_MAX - (page - 1) ? UINTPTR_MAX : (start + bytes + page - 1) & ~(page - 1);
    guard.outer = slot->innermost.load(std::memory_order_relaxed);
    if (sigsetjmp(guard.jump, 0) != 0) {
        // The handler put the outer guard back.
        if (guard.outer == nullptr)
            slot->owner.store(pthread_t{}, std::memory_order_release);
        return false;
    }
    slot->innermost.store(&guard, std::memory_order_release);
    work(context);
    slot->innermost.store(guard.outer, std::memory_order_release);
    if (guard.outer == nullptr)
        slot->owner.store(pthread_t{}, std::memory_order_release);
    return true;
}

} // namespace brovane::platform

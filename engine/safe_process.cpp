// The guard around a plug-in's process call. A C++ exception is caught; a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL)
// raised on the calling thread while the guard is armed jumps back out of the call on an alternate signal stack.
// Faults anywhere else go to the handlers that were installed before ours.
//
// What cannot be recovered: a plug-in that faults while it holds a lock or is half-way through changing its own
// state leaves that lock held and that state broken; the slot is never processed again, but other threads of the
// plug-in may still block on the lock. Memory the plug-in allocated inside the call is lost.

#include "engine/plugin_slot.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace brovane::engine {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kGuards = 8;
constexpr std::size_t kAltStackSize = 64 * 1024;

// One guard per thread that processes at the same time; a handler finds its guard by the faulting thread.
struct Guard {
    std::atomic<pthread_t> owner{};
    std::atomic<bool> used{false};
    std::atomic<bool> armed{false};
    sigjmp_buf jump;
    volatile sig_atomic_t signal = 0;
    void* altStack = nullptr;
};

Guard guards[kGuards];
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];
std::once_flag installed;

int signalIndex(int sig)
{
    for (int i = 0; i < static_cast<int>(sizeof kSignals / sizeof kSignals[0]); ++i) {
        if (kSignals[i] == sig)
            return i;
    }
    return -1;
}

void onFault(int sig, siginfo_t* info, void* context)
{
    const pthread_t self = pthread_self();
    for (Guard& guard : guards) {
        if (guard.armed.load(std::memory_order_acquire) &&
            pthread_equal(guard.owner.load(std::memory_order_relaxed), self)) {
            guard.armed.store(false, std::memory_order_relaxed);
            guard.signal = sig;
            siglongjmp(guard.jump, 1);
        }
    }
    // Not ours: hand the fault to whoever handled it before, or let the default action end the process.
    const int index = signalIndex(sig);
    const struct sigaction& old = previous[index];
    if ((old.sa_flags & SA_SIGINFO) != 0 && old.sa_sigaction != nullptr) {
        old.sa_sigaction(sig, info, context);
        return;
    }
    if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN && old.sa_handler != nullptr) {
        old.sa_handler(sig);
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    // Returning re-runs the faulting instruction under the default action.
}

void installHandlers()
{
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        struct sigaction action {};
        action.sa_sigaction = &onFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(kSignals[i], &action, &previous[i]);
    }
    for (Guard& guard : guards) {
        guard.altStack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (guard.altStack == MAP_FAILED)
            guard.altStack = nullptr;
    }
}

Guard* claimGuard()
{
    for (Guard& guard : guards) {
        bool expected = false;
        if (guard.altStack != nullptr &&
            guard.used.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
            guard.owner.store(pthread_self(), std::memory_order_relaxed);
            return &guard;
        }
    }
    return nullptr;
}

int guardedCall(Guard& guard, Steinberg::Vst::IAudioProcessor* processor, Steinberg::Vst::ProcessData& data)
{
    stack_t own{};
    own.ss_sp = guard.altStack;
    own.ss_size = kAltStackSize;
    stack_t before{};
    sigaltstack(&own, &before);
    volatile int result = -1;
    if (sigsetjmp(guard.jump, 0) == 0) {
        guard.armed.store(true, std::memory_order_release);
        try {
            result = processor->process(data) == Steinberg::kResultOk ? 1 : 0;
        }
        catch (...) {
            result = -1;
        }
        guard.armed.store(false, std::memory_order_release);
    }
    else {
        // Back from a fault: the signal stayed blocked, as the jump did not restore the mask.
        sigset_t unblock;
        sigemptyset(&unblock);
        sigaddset(&unblock, guard.signal);
        pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
        result = -1;
    }
    if ((before.ss_flags & SS_DISABLE) != 0) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    else {
        sigaltstack(&before, nullptr);
    }
    return result;
}

} // namespace

void prepareFaultGuards()
{
    std::call_once(installed, installHandlers);
}

int safeProcess(Steinberg::Vst::IAudioProcessor* processor, Steinberg::Vst::ProcessData& data)
{
    prepareFaultGuards();
    Guard* guard = claimGuard();
    if (guard == nullptr) {
        try {
            return processor->process(data) == Steinberg::kResultOk ? 1 : 0;
        }
        catch (...) {
            return -1;
        }
    }
    const int result = guardedCall(*guard, processor, data);
    guard->used.store(false, std::memory_order_release);
    return result;
}

} // namespace brovane::engine

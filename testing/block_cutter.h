#pragma once
// Another process of the user that cuts a named shared memory block to nothing (ftruncate to 0 bytes) at random
// moments, over and over, while a test reads and writes the block through the program's own code. While cuts are
// off, none is on its way once allow(false) returns, so the test may set the block up with plain writes.
#include <atomic>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace brovane::testing {

class BlockCutter {
  public:
    BlockCutter(const std::string& name, std::uint32_t seed, bool allowed = true)
    {
        void* shared = ::mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        m_state = shared == MAP_FAILED ? nullptr : new (shared) State{};
        if (m_state == nullptr)
            return;
        m_state->allowed.store(allowed ? 1 : 0);
        m_child = ::fork();
        if (m_child == 0)
            cutUntilStopped(name, seed); // never returns
    }
    ~BlockCutter()
    {
        if (m_child > 0) {
            m_state->stop.store(1);
            int status = 0;
            ::waitpid(m_child, &status, 0);
        }
        if (m_state != nullptr)
            ::munmap(m_state, sizeof(State));
    }
    BlockCutter(const BlockCutter&) = delete;
    BlockCutter& operator=(const BlockCutter&) = delete;

    bool running() const { return m_child > 0; }
    // Off: returns once no cut is on its way; on: cuts go on at random moments.
    void allow(bool on)
    {
        m_state->allowed.store(on ? 1 : 0);
        if (!on)
            while (m_state->cutting.load() != 0)
                ::sched_yield();
    }
    std::uint64_t cuts() const { return m_state->cuts.load(); }

  private:
    struct State {
        std::atomic<int> allowed{0};
        std::atomic<int> cutting{0};
        std::atomic<int> stop{0};
        std::atomic<std::uint64_t> cuts{0};
    };

    // Only system calls in the child: the test's other threads, and their locks, did not come along.
    [[noreturn]] void cutUntilStopped(const std::string& name, std::uint32_t seed)
    {
        std::uint32_t random = seed | 1u;
        for (int round = 0; round < 4000000 && m_state->stop.load() == 0; ++round) {
            m_state->cutting.store(1);
            if (m_state->allowed.load() != 0) {
                const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
                if (fd >= 0) {
                    if (::ftruncate(fd, 0) == 0)
                        m_state->cuts.fetch_add(1);
                    ::close(fd);
                }
            }
            m_state->cutting.store(0);
            random ^= random << 13;
            random ^= random >> 17;
            random ^= random << 5;
            const timespec pause{0, static_cast<long>(random % 400000)};
            ::nanosleep(&pause, nullptr);
        }
        ::_exit(0);
    }

    State* m_state = nullptr;
    pid_t m_child = -1;
};

} // namespace brovane::testing

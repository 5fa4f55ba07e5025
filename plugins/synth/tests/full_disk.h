#pragma once
// A disk that fills up after a few bytes, for root and every other user alike: while one lives, a write past the
// limit fails (EFBIG) instead of ending the process.

#include <sys/resource.h>

#include <csignal>

namespace brovane::plugins::synth::testing {

class FullDisk {
  public:
    explicit FullDisk(rlim_t bytes)
    {
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limited = m_previous;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, previousSignal_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

  private:
    rlimit m_previous{};
    void (*previousSignal_)(int) = SIG_DFL;
};

} // namespace brovane::plugins::synth::testing

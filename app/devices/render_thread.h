#pragma once
// The thread that makes the program's own sound: every output started on it has its step (the stream pump or the
// wave refill) run here about once a millisecond, away from the UI thread, so a long screen build or a slow event
// never starves the device. Steps are added and removed by the UI thread; the step list is swapped by pointer, so
// the render thread never takes a lock to find its work, and a removed step's list is freed by the UI thread once
// the render thread has left it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brovane::devices {

class RenderThread {
  public:
    using Step = std::function<void()>;
    using StepId = std::uint64_t; // 0 is never a valid step

    // The program's one render thread; it runs while it has steps.
    static RenderThread& shared();

    RenderThread() = default;
    ~RenderThread();
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;

    // Runs `step` on the render thread from now on. A step never blocks and never calls into app state.
    StepId add(Step step);
    // Once this returns the step neither runs nor will run again. Never called from a step.
    void remove(StepId id);
    bool onRenderThread() const { return std::this_thread::get_id() == m_threadId.load(); }
    std::size_t stepCount() const;
    // Passes the render thread has made; a test waits on it instead of on the clock.
    std::uint64_t passes() const { return m_passes.load(std::memory_order_acquire) / 2; }

  private:
    struct Steps {
        std::vector<std::pair<StepId, std::shared_ptr<const Step>>> list;
    };
    void run();
    void publish(std::unique_ptr<Steps> next);

    std::mutex m_edit; // the UI side's own: add and remove against each other, never taken by the render thread
    std::unique_ptr<Steps> m_owned;
    std::atomic<const Steps*> m_current{nullptr};
    // Odd while a pass runs: a list swapped out is free once the count has moved on from an odd value.
    std::atomic<std::uint64_t> m_passes{0};
    std::atomic<bool> m_running{false};
    std::atomic<std::thread::id> m_threadId{};
    std::thread m_thread;
    StepId m_nextId = 1;
};

} // namespace brovane::devices

#include "app/devices/render_thread.h"

#include <chrono>

namespace brovane::devices {
namespace {
constexpr auto passPeriod = std::chrono::milliseconds(1);
}

RenderThread& RenderThread::shared()
{
    // Never destroyed: outputs closed while the process ends still find it.
    static RenderThread* thread = new RenderThread();
    return *thread;
}

RenderThread::~RenderThread()
{
    std::unique_lock lock(edit_);
    running_.store(false);
    if (thread_.joinable())
        thread_.join();
}

std::size_t RenderThread::stepCount() const
{
    const Steps* steps = current_.load();
    return steps ? steps->list.size() : 0;
}

RenderThread::StepId RenderThread::add(Step step)
{
    std::unique_lock lock(edit_);
    auto next = std::make_unique<Steps>();
    if (owned_)
        next->list = owned_->list;
    const StepId id = nextId_++;
    next->list.emplace_back(id, std::make_shared<const Step>(std::move(step)));
    publish(std::move(next));
    if (!running_.load()) {
        if (thread_.joinable())
            thread_.join();
        running_.store(true);
        thread_ = std::thread([this] { run(); });
    }
    return id;
}

void RenderThread::remove(StepId id)
{
    std::unique_lock lock(edit_);
    if (!owned_ || id == 0)
        return;
    auto next = std::make_unique<Steps>();
    for (const auto& entry : owned_->list)
        if (entry.first != id)
            next->list.push_back(entry);
    if (next->list.size() == owned_->list.size())
        return;
    const bool last = next->list.empty();
    publish(std::move(next));
    if (last) {
        // Nothing left to render: the thread ends rather than wake a thousand times a second for nothing.
        running_.store(false);
        if (thread_.joinable())
            thread_.join();
    }
}

void RenderThread::publish(std::unique_ptr<Steps> next)
{
    current_.store(next.get());
    // A pass that began before the swap may still walk the old list: wait for it to end. A pass takes one round of
    // the steps, well under a millisecond, and never waits for the UI thread.
    const std::uint64_t seen = passes_.load();
    if (seen % 2 == 1 && !onRenderThread()) {
        while (passes_.load() == seen)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    owned_ = std::move(next);
}

void RenderThread::run()
{
    threadId_.store(std::this_thread::get_id());
    auto next = std::chrono::steady_clock::now();
    while (running_.load(std::memory_order_acquire)) {
        passes_.fetch_add(1); // odd: a pass runs
        if (const Steps* steps = current_.load()) {
            for (const auto& entry : steps->list)
                (*entry.second)();
        }
        passes_.fetch_add(1);
        next += passPeriod;
        const auto now = std::chrono::steady_clock::now();
        // After a stall (a suspended process, a debugger) the thread goes on from now, not in a burst.
        if (next < now)
            next = now;
        std::this_thread::sleep_until(next);
    }
    threadId_.store(std::thread::id{});
}

} // namespace brovane::devices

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
    std::unique_lock lock(m_edit);
    m_running.store(false);
    if (m_thread.joinable())
        m_thread.join();
}

std::size_t RenderThread::stepCount() const
{
    const Steps* steps = m_current.load();
    return steps ? steps->list.size() : 0;
}

RenderThread::StepId RenderThread::add(Step step)
{
    std::unique_lock lock(m_edit);
    auto next = std::make_unique<Steps>();
    if (m_owned)
        next->list = m_owned->list;
    const StepId id = m_nextId++;
    next->list.emplace_back(id, std::make_shared<const Step>(std::move(step)));
    publish(std::move(next));
    if (!m_running.load()) {
        if (m_thread.joinable())
            m_thread.join();
        m_running.store(true);
        m_thread = std::thread([this] { run(); });
    }
    return id;
}

void RenderThread::remove(StepId id)
{
    std::unique_lock lock(m_edit);
    if (!m_owned || id == 0)
        return;
    auto next = std::make_unique<Steps>();
    for (const auto& entry : m_owned->list)
        if (entry.first != id)
            next->list.push_back(entry);
    if (next->list.size() == m_owned->list.size())
        return;
    const bool last = next->list.empty();
    publish(std::move(next));
    if (last) {
        // Nothing left to render: the thread ends rather than wake a thousand times a second for nothing.
        m_running.store(false);
        if (m_thread.joinable())
            m_thread.join();
    }
}

void RenderThread::publish(std::unique_ptr<Steps> next)
{
    m_current.store(next.get());
    // A pass that began before the swap may still walk the old list: wait for it to end. A pass takes one round of
    // the steps, well under a millisecond, and never waits for the UI thread.
    const std::uint64_t seen = m_passes.load();
    if (seen % 2 == 1 && !onRenderThread()) {
        while (m_passes.load() == seen)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    m_owned = std::move(next);
}

void RenderThread::run()
{
    m_threadId.store(std::this_thread::get_id());
    auto next = std::chrono::steady_clock::now();
    while (m_running.load(std::memory_order_acquire)) {
        m_passes.fetch_add(1); // odd: a pass runs
        if (const Steps* steps = m_current.load()) {
            for (const auto& entry : steps->list)
                (*entry.second)();
        }
        m_passes.fetch_add(1);
        next += passPeriod;
        const auto now = std::chrono::steady_clock::now();
        // After a stall (a suspended process, a debugger) the thread goes on from now, not in a burst.
        if (next < now)
            next = now;
        std::this_thread::sleep_until(next);
    }
    m_threadId.store(std::thread::id{});
}

} // namespace brovane::devices

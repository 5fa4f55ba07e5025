#include "app/shell/ui/qt_ui_thread.h"

#include <QMetaObject>
#include <QTimer>

namespace brovane::shell {

QtUiThread::QtUiThread(QObject* parent) : QObject(parent) {}

QtUiThread::~QtUiThread() = default;

void QtUiThread::post(Task task)
{
    // A queued call runs on this object's thread after the events already waiting there.
    QMetaObject::invokeMethod(
        this, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

UiThread::TimerId QtUiThread::startOneShot(std::chrono::milliseconds delay, Task task)
{
    return start(delay, false, std::move(task));
}

UiThread::TimerId QtUiThread::startRepeating(std::chrono::milliseconds interval, Task task)
{
    return start(interval, true, std::move(task));
}

UiThread::TimerId QtUiThread::start(std::chrono::milliseconds delay, bool repeating, Task task)
{
    const TimerId id = m_nextId++;
    auto* timer = new QTimer(this);
    timer->setSingleShot(!repeating);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(delay);
    m_timers[id] = timer;
    connect(timer, &QTimer::timeout, this, [this, id, repeating, task = std::move(task)] {
        if (!repeating) {
            // Forget a one-shot before it runs, so that the task may start a new timer or cancel its own id.
            const auto it = m_timers.find(id);
            if (it == m_timers.end()) {
                return;
            }
            it->second->deleteLater();
            m_timers.erase(it);
        }
        task();
    });
    timer->start();
    return id;
}

void QtUiThread::cancel(TimerId id)
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end()) {
        return;
    }
    it->second->stop();
    it->second->deleteLater();
    m_timers.erase(it);
}

std::chrono::steady_clock::time_point QtUiThread::now() const
{
    return std::chrono::steady_clock::now();
}

} // namespace brovane::shell

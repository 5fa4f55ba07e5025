#pragma once
// The UI thread on Qt's event loop: posted work is queued to a QObject living on the thread that made this object,
// timers are QTimers parented to it.
#include "app/shell/ui_thread.h"

#include <QObject>

#include <unordered_map>

class QTimer;

namespace brovane::shell {

class QtUiThread final : public QObject, public UiThread {
    Q_OBJECT
  public:
    // Make it on the UI thread; it must outlive every timer and every post that can still arrive.
    explicit QtUiThread(QObject* parent = nullptr);
    ~QtUiThread() override;

    void post(Task task) override;
    TimerId startOneShot(std::chrono::milliseconds delay, Task task) override;
    TimerId startRepeating(std::chrono::milliseconds interval, Task task) override;
    void cancel(TimerId id) override;
    std::chrono::steady_clock::time_point now() const override;

  private:
    TimerId start(std::chrono::milliseconds delay, bool repeating, Task task);

    std::unordered_map<TimerId, QTimer*> m_timers;
    TimerId m_nextId = 1;
};

} // namespace brovane::shell

#pragma once
// Tells the heavy-screen watcher of every dialog and popup window the program shows and hides, by watching the
// application's show and hide events; a dialog's name is its objectName.
#include "app/shell/heavy_screen_watcher.h"

#include <QObject>

namespace brovane::shell {

class DialogRouteWatcher final : public QObject {
  public:
    // Installs itself on the application; the watcher must outlive it.
    explicit DialogRouteWatcher(HeavyScreenWatcher& watcher, QObject* parent = nullptr);
    ~DialogRouteWatcher() override;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override;

  private:
    void routeDestroyed(QObject* gone);

    HeavyScreenWatcher& m_watcher;
};

} // namespace brovane::shell

#pragma once
// Decides heavyScreenOpen: every home page but the synth page (whose Live Play view is the light one) counts as
// heavy, and so does any dialog or popup open above the page unless it is named "heavy-watch:light". Recomputed
// whenever the page or the open dialogs change. UI thread.
#include "app/shell/heavy_screen.h"
#include "app/shell/home_screen_state.h"

#include <map>
#include <string>

namespace brovane::shell {

class HeavyScreenWatcher {
  public:
    explicit HeavyScreenWatcher(HomeScreenState& home);
    ~HeavyScreenWatcher();
    HeavyScreenWatcher(const HeavyScreenWatcher&) = delete;
    HeavyScreenWatcher& operator=(const HeavyScreenWatcher&) = delete;

    // A dialog or popup route, identified by its window; opening one twice counts once, closing an unknown one
    // does nothing.
    void routeOpened(const void* route, const std::string& name);
    void routeClosed(const void* route);

    bool heavy() const { return m_heavy; }

  private:
    void recompute();

    HomeScreenState& home_;
    Subscription m_pageChanges;
    std::map<const void*, bool> m_routes; // route -> counts as heavy
    bool m_heavy = false;
};

} // namespace brovane::shell

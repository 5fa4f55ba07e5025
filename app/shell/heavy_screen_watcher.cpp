#include "app/shell/heavy_screen_watcher.h"

namespace brovane::shell {

HeavyScreenWatcher::HeavyScreenWatcher(HomeScreenState& home) : home_(home)
{
    pageChanges_ = home_.subscribe([this](HomeScreenState::Change change) {
        if (change == HomeScreenState::Change::currentPage || change == HomeScreenState::Change::pages)
            recompute();
    });
    recompute();
}

HeavyScreenWatcher::~HeavyScreenWatcher()
{
    setHeavyScreenOpen(false);
}

void HeavyScreenWatcher::routeOpened(const void* route, const std::string& name)
{
    routes_[route] = name != lightDialogRouteName;
    recompute();
}

void HeavyScreenWatcher::routeClosed(const void* route)
{
    if (routes_.erase(route) > 0)
        recompute();
}

void HeavyScreenWatcher::recompute()
{
    bool heavy = home_.currentPage() != kSynthPageKey;
    for (const auto& [route, counts] : routes_)
        heavy = heavy || counts;
    heavy_ = heavy;
    setHeavyScreenOpen(heavy);
}

} // namespace brovane::shell

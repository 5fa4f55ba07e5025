#include "app/shell/heavy_screen_watcher.h"

namespace brovane::shell {

HeavyScreenWatcher::HeavyScreenWatcher(HomeScreenState& home) : home_(home)
{
    m_pageChanges = home_.subscribe([this](HomeScreenState::Change change) {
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
    m_routes[route] = name != lightDialogRouteName;
    recompute();
}

void HeavyScreenWatcher::routeClosed(const void* route)
{
    if (m_routes.erase(route) > 0)
        recompute();
}

void HeavyScreenWatcher::recompute()
{
    bool heavy = home_.currentPage() != kSynthPageKey;
    for (const auto& [route, counts] : m_routes)
        heavy = heavy || counts;
    m_heavy = heavy;
    setHeavyScreenOpen(heavy);
}

} // namespace brovane::shell

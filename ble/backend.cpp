#include "ble/port.h"
#include "platform/bluetooth/system_bluetooth.h"

namespace brovane::ble {

namespace {
std::atomic<bt::Backend*> installedBackend{nullptr};
std::atomic<bt::Clock*> installedClock{nullptr};
} // namespace

void useBackend(bt::Backend* backendToUse, bt::Clock* clockToUse)
{
    installedBackend.store(backendToUse);
    installedClock.store(clockToUse);
}

bt::Backend& backend()
{
    if (bt::Backend* installed = installedBackend.load()) {
        return *installed;
    }
    // Kept to the end of the process, past the statics that workers may still use.
    static bt::Backend* const system = bt::makeSystemBackend().release();
    return *system;
}

bt::Clock& clock()
{
    if (bt::Clock* installed = installedClock.load()) {
        return *installed;
    }
    return bt::steadyClock();
}

} // namespace brovane::ble

#include "app/shell/heavy_screen.h"

namespace brovane::shell {
namespace {
std::atomic<bool> heavyOpen{false};
}

bool heavyScreenOpen()
{
    return heavyOpen.load(std::memory_order_relaxed);
}
void setHeavyScreenOpen(bool open)
{
    heavyOpen.store(open, std::memory_order_relaxed);
}

} // namespace brovane::shell

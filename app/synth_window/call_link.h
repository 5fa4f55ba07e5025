#pragma once
// One callback of a Links struct, called when set: unset it does nothing and answers the empty value of its result
// (none, false, 0, null), so a window or model built with only the links it needs still runs.
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace brovane::synth_window {

template <typename Result = void, typename Function, typename... Args>
Result callLink(const Function& link, Args&&... args)
{
    if (!link) {
        if constexpr (std::is_void_v<Result>)
            return;
        else
            return Result{};
    }
    return link(std::forward<Args>(args)...);
}

// One state change of the window through its link (the change, then the page shows it); the change alone without one.
using ChangeLink = std::function<void(const std::function<void()>& change)>;
inline void changeThrough(const ChangeLink& link, const std::function<void()>& step)
{
    if (link)
        link(step);
    else if (step)
        step();
}

// The window a model was built for is still there.
inline bool stillMounted(const std::weak_ptr<const bool>& flag)
{
    const auto mounted = flag.lock();
    return mounted && *mounted;
}

} // namespace brovane::synth_window

#pragma once
// Plain change listeners for page states and other observable objects of the core. A subscriber keeps the
// Subscription it gets; dropping it unsubscribes, so a widget that goes away can never be called again, and a
// subscription that outlives its source does nothing when dropped. UI thread only.

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace brovane::shell {

class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset()
    {
        if (auto cancel = std::exchange(cancel_, {}))
            cancel();
    }

  private:
    std::function<void()> cancel_;
};

template <class... Args> class Listeners {
  public:
    using Listener = std::function<void(Args...)>;

    [[nodiscard]] Subscription subscribe(Listener listener)
    {
        const int id = state_->nextId++;
        state_->listeners.emplace(id, std::move(listener));
        std::weak_ptr<State> weak = state_;
        return Subscription([weak, id] {
            if (auto state = weak.lock())
                state->listeners.erase(id);
        });
    }

    // Every listener subscribed when the call starts hears it, in the order they subscribed, unless one of them
    // unsubscribes another on the way.
    void notify(Args... args) const
    {
        std::weak_ptr<State> weak = state_;
        std::vector<int> ids;
        for (const auto& [id, listener] : state_->listeners)
            ids.push_back(id);
        for (int id : ids) {
            auto state = weak.lock();
            if (!state)
                return; // a listener destroyed the source
            const auto hit = state->listeners.find(id);
            if (hit == state->listeners.end())
                continue;
            Listener listener = hit->second; // a listener may unsubscribe itself while it runs
            listener(args...);
        }
    }

    bool empty() const { return state_->listeners.empty(); }

  private:
    struct State {
        std::map<int, Listener> listeners;
        int nextId = 1;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace brovane::shell

#pragma once
// A multicast list of handlers, invoked in the order they were attached.
//
// attach() hands back a Subscription: destroying it (or calling detach()) removes
// the handler; release() leaves the handler attached for the list's lifetime.
// invoke() copies the list under the lock and calls the copy outside it, so a
// handler may attach or detach handlers (itself included) while it runs: a
// handler detached during an invocation still runs in that invocation, one
// attached during it runs from the next invocation on. Detaching does not wait
// for a call already running on another thread.
//
// For lists whose handlers return a value, invoke() returns the last handler's
// result, or std::nullopt when the list was empty. An exception from a handler
// propagates to the caller of invoke() and skips the handlers after it.
//
// Any thread may attach, detach and invoke. A Subscription may outlive its list.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

// Names one attached handler of one list; 0 names none.
using HandlerId = std::uint64_t;

namespace detail {

// The part of a list a Subscription can reach after the list is gone.
class HandlerRegistry {
  public:
    virtual ~HandlerRegistry() = default;
    virtual bool detach(HandlerId id) = 0;
};

}  // namespace detail

// Keeps one handler attached while it lives. Move-only.
class Subscription {
  public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::HandlerRegistry> registry, HandlerId id)
        : registry_(std::move(registry)), id_(id) {}
    ~Subscription() { detach(); }
    Subscription(Subscription&& other) noexcept
        : registry_(std::move(other.registry_)), id_(std::exchange(other.id_, 0)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            detach();
            registry_ = std::move(other.registry_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Removes the handler; true when it was still attached.
    bool detach() {
        const HandlerId id = std::exchange(id_, 0);
        if (id == 0) {
            return false;
        }
        auto registry = registry_.lock();
        registry_.reset();
        return registry && registry->detach(id);
    }
    // Leaves the handler attached and hands back its id (for HandlerList::detach).
    HandlerId release() {
        registry_.reset();
        return std::exchange(id_, 0);
    }
    HandlerId id() const { return id_; }
    bool active() const { return id_ != 0; }

  private:
    std::weak_ptr<detail::HandlerRegistry> registry_;
    HandlerId id_ = 0;
};

template <class Signature>
class HandlerList;

template <class Result, class... Args>
class HandlerList<Result(Args...)> {
  public:
    using Handler = std::function<Result(Args...)>;
    using InvokeResult = std::conditional_t<std::is_void_v<Result>, void, std::optional<Result>>;

    HandlerList() : state_(std::make_shared<State>()) {}
    HandlerList(const HandlerList&) = delete;
    HandlerList& operator=(const HandlerList&) = delete;

    // Attaches `handler` after the others. An empty std::function is not attached
    // and gives an inactive Subscription.
    [[nodiscard]] Subscription attach(Handler handler) {
        if (!handler) {
            return {};
        }
        return Subscription(state_, state_->add(std::move(handler)));
    }
    // Removes the handler with `id`; true when it was attached.
    bool detach(HandlerId id) { return state_->detach(id); }
    bool detach(Subscription& subscription) { return subscription.detach(); }
    void clear() { state_->clear(); }
    bool empty() const { return state_->size() == 0; }
    std::size_t size() const { return state_->size(); }

    // Calls every handler attached when the call began, in attach order.
    InvokeResult invoke(Args... args) const {
        const auto handlers = state_->snapshot();
        if constexpr (std::is_void_v<Result>) {
            for (const auto& entry : handlers) {
                (*entry)(args...);
            }
        } else {
            std::optional<Result> last;
            for (const auto& entry : handlers) {
                last = (*entry)(args...);
            }
            return last;
        }
    }
    InvokeResult operator()(Args... args) const { return invoke(args...); }

  private:
    class State final : public detail::HandlerRegistry {
      public:
        HandlerId add(Handler handler) {
            std::lock_guard lock(mutex_);
            const HandlerId id = ++lastId_;
            entries_.push_back({id, std::make_shared<const Handler>(std::move(handler))});
            return id;
        }
        bool detach(HandlerId id) override {
            std::shared_ptr<const Handler> removed;  // destroyed after the lock is released
            std::lock_guard lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->id == id) {
                    removed = std::move(it->handler);
                    entries_.erase(it);
                    return true;
                }
            }
            return false;
        }
        void clear() {
            std::vector<Entry> removed;  // destroyed after the lock is released
            std::lock_guard lock(mutex_);
            removed.swap(entries_);
        }
        std::size_t size() const {
            std::lock_guard lock(mutex_);
            return entries_.size();
        }
        std::vector<std::shared_ptr<const Handler>> snapshot() const {
            std::lock_guard lock(mutex_);
            std::vector<std::shared_ptr<const Handler>> copy;
            copy.reserve(entries_.size());
            for (const auto& entry : entries_) {
                copy.push_back(entry.handler);
            }
            return copy;
        }

      private:
        struct Entry {
            HandlerId id;
            std::shared_ptr<const Handler> handler;
        };
        mutable std::mutex mutex_;  // guards entries_, lastId_; a leaf lock, never held
                                    // while a handler runs
        std::vector<Entry> entries_;
        HandlerId lastId_ = 0;
    };

    std::shared_ptr<State> state_;
};

}  // namespace platform

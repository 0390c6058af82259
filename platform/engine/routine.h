#pragma once
// Scheduled routines: coroutines owned by a component and resumed by the game loop.
//
//   Routine blink(Panel& self) {
//       co_await waitSeconds(1.5);   // game time: frozen while the time scale is 0
//       self.hide();
//       co_await nextTurn();
//       int n = co_await whenPosted<int>([](Resumer<int> r) { worker.run([r] { r.resume(7); }); });
//   }
//   component.startRoutine(blink(*this));
//
// Engine::startRoutine starts one that no component owns. A routine runs at once up to
// its first co_await. Waits end in the routine phase of a
// turn (after the per-frame calls), never in the turn that began them; a posted resume
// runs when the run queue is drained. When the owning component is destroyed its routines
// are destroyed with it and never resume. Only the awaitables below may be awaited.
// Everything here runs on the game thread, except Resumer::resume (any thread).

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform::engine {

class Component;
class RunQueue;

namespace detail {
class RoutineScheduler;
struct RoutineSlot;
}  // namespace detail

// The return type of a routine's coroutine function. Inert until handed to
// Component::startRoutine.
class Routine {
  public:
    struct promise_type {
        detail::RoutineSlot* slot = nullptr;  // set when the routine is started

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        // Logs the error; the routine ends.
        void unhandled_exception() noexcept;
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

  private:
    friend class detail::RoutineScheduler;
    explicit Routine(Handle handle) : handle_(handle) {}
    Handle release() { return std::exchange(handle_, {}); }

    Handle handle_;
};

// Names a started routine so that it can be stopped or watched; does not own it.
class RoutineHandle {
  public:
    RoutineHandle() = default;
    // True while the routine has neither finished nor been stopped.
    bool running() const;

  private:
    friend class detail::RoutineScheduler;
    explicit RoutineHandle(std::weak_ptr<detail::RoutineSlot> slot) : slot_(std::move(slot)) {}
    std::weak_ptr<detail::RoutineSlot> slot_;
};

namespace detail {

enum class RoutineWait { none, nextTurn, gameTime, unscaledTime, posted };

// One started routine. Owned by the scheduler; the frame is destroyed with it.
struct RoutineSlot {
    RoutineScheduler* scheduler = nullptr;
    const Component* owner = nullptr;
    Routine::Handle handle;
    std::weak_ptr<RoutineSlot> self;
    RoutineWait wait = RoutineWait::none;
    std::int64_t wakeAtNs = 0;
    std::uint64_t suspendedTurn = 0;
    std::uint64_t generation = 0;  // bumped at each posted wait: stale resumers are ignored
    void* postedTarget = nullptr;  // the awaiter's result slot of the current posted wait
    bool running = false;
    bool stopped = false;

    RoutineSlot() = default;
    RoutineSlot(const RoutineSlot&) = delete;
    RoutineSlot& operator=(const RoutineSlot&) = delete;
    ~RoutineSlot();
};

RoutineSlot& slotOf(Routine::Handle handle);
// Marks the routine as waiting for a posted resume; returns the wait's generation and the
// run queue the resume must travel through.
std::uint64_t suspendPosted(RoutineSlot& slot, void* target);
std::shared_ptr<RunQueue> runQueueOf(const RoutineSlot& slot);
// Any thread: posts the resumption. `deliver` stores the value into the awaiter (game
// thread, only when the wait is still the one of `generation`).
void postResume(const std::shared_ptr<RunQueue>& queue, const std::weak_ptr<RoutineSlot>& slot,
                std::uint64_t generation, std::function<void(void*)> deliver);

}  // namespace detail

// Waits `seconds` of game time (scaled; frozen while the time scale is 0).
struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const;
    void await_resume() const noexcept {}
};
// Waits `seconds` of real time, regardless of the time scale.
struct WaitUnscaledSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const;
    void await_resume() const noexcept {}
};
// Resumes at the next turn of the loop.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const;
    void await_resume() const noexcept {}
};

inline WaitSeconds waitSeconds(double seconds) {
    return WaitSeconds{seconds};
}
inline WaitUnscaledSeconds waitUnscaledSeconds(double seconds) {
    return WaitUnscaledSeconds{seconds};
}
inline NextTurn nextTurn() {
    return NextTurn{};
}

// Handed to the starter of whenPosted: whoever holds it (any thread) resumes the waiting
// routine on the game thread. Only the first resume counts; a resume for a routine that
// is gone, or after the engine has stopped, is dropped.
template <class T = void>
class Resumer {
  public:
    void resume(T value) const {
        auto box = std::make_shared<T>(std::move(value));
        detail::postResume(queue_, slot_, generation_, [box](void* target) {
            static_cast<std::optional<T>*>(target)->emplace(std::move(*box));
        });
    }

  private:
    template <class>
    friend class WhenPosted;
    Resumer(std::weak_ptr<detail::RoutineSlot> slot, std::uint64_t generation,
            std::shared_ptr<RunQueue> queue)
        : slot_(std::move(slot)), generation_(generation), queue_(std::move(queue)) {}
    std::weak_ptr<detail::RoutineSlot> slot_;
    std::uint64_t generation_;
    std::shared_ptr<RunQueue> queue_;
};

template <>
class Resumer<void> {
  public:
    void resume() const {
        detail::postResume(queue_, slot_, generation_, [](void*) {});
    }

  private:
    template <class>
    friend class WhenPosted;
    Resumer(std::weak_ptr<detail::RoutineSlot> slot, std::uint64_t generation,
            std::shared_ptr<RunQueue> queue)
        : slot_(std::move(slot)), generation_(generation), queue_(std::move(queue)) {}
    std::weak_ptr<detail::RoutineSlot> slot_;
    std::uint64_t generation_;
    std::shared_ptr<RunQueue> queue_;
};

// Suspends the routine, calls `start` with a Resumer (on the game thread, during the
// co_await), and resumes when the resumer is called; co_await yields the value.
template <class T = void>
class WhenPosted {
  public:
    explicit WhenPosted(std::function<void(Resumer<T>)> start) : start_(std::move(start)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) {
        detail::RoutineSlot& slot = detail::slotOf(handle);
        const std::uint64_t generation = detail::suspendPosted(slot, &result_);
        start_(Resumer<T>(slot.self, generation, detail::runQueueOf(slot)));
    }
    T await_resume() {
        if constexpr (!std::is_void_v<T>) {
            return std::move(*result_);
        }
    }

  private:
    struct Empty {};
    std::function<void(Resumer<T>)> start_;
    std::optional<std::conditional_t<std::is_void_v<T>, Empty, T>> result_;
};

template <class T = void>
WhenPosted<T> whenPosted(std::type_identity_t<std::function<void(Resumer<T>)>> start) {
    return WhenPosted<T>(std::move(start));
}

}  // namespace platform::engine

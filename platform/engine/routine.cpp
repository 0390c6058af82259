/*
 * Keeps each started coroutine in a slot and resumes it when its recorded wait ends. start() takes
 * the frame out of the Routine and runs it at once; an awaitable's await_suspend then writes into
 * the slot what it waits for. Timed waits are polled by resumeDue(), while posted ones come back
 * through the run queue to resumePosted(), and both go through resume(). Ending a routine only
 * marks its slot stopped and destroys the frame if it is not running; the slot leaves the list
 * later, in compact().
 */
#include "platform/engine/routine.h"

#include <cassert>
#include <cmath>
#include <exception>

#include "platform/engine/detail/routine_scheduler.h"
#include "platform/engine/engine.h"
#include "platform/log/log.h"

namespace platform::engine {

namespace {

// Turns 1.5 into 1500000000. Zero, negative, infinite and NaN inputs all give 0, so such a wait is
// due at the first later turn.
std::int64_t toNanoseconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) {
        return 0;
    }
    return std::llround(seconds * 1e9);
}

void suspendTimed(Routine::Handle handle, detail::RoutineWait wait, std::int64_t wakeAtNs) {
    detail::RoutineSlot& slot = detail::slotOf(handle);
    const Time& time = slot.scheduler->engine().time();
    slot.wait = wait;
    slot.wakeAtNs = wakeAtNs;
    // Recorded so that resumeDue() skips the routine for the rest of this turn, even when the wait
    // is already due.
    slot.suspendedTurn = time.frameCount();
}

}  // namespace

void Routine::promise_type::unhandled_exception() noexcept {
    try {
        // Rethrows the exception in flight to learn its type. Nothing escapes, so the coroutine
        // goes on to its final suspend point and resume() finds it done.
        throw;
    } catch (const std::exception& e) {
        log::error("engine: routine ended by an error: {}", e.what());
    } catch (...) {
        log::error("engine: routine ended by a non-standard exception");
    }
}

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (handle_) {
            handle_.destroy();
        }
        // Emptying the source leaves one owner, so the frame is destroyed once.
        handle_ = std::exchange(other.handle_, {});
    }
    return *this;
}

Routine::~Routine() {
    if (handle_) {
        handle_.destroy();
    }
}

bool RoutineHandle::running() const {
    auto slot = slot_.lock();
    return slot != nullptr && !slot->stopped;
}

void WaitSeconds::await_suspend(Routine::Handle handle) const {
    const Time& time = detail::slotOf(handle).scheduler->engine().time();
    // The deadline is fixed here: a wait of 1.5 s begun at 2 s of game time is due at 3500000000
    // ns.
    suspendTimed(handle, detail::RoutineWait::gameTime,
                 time.timeNanoseconds() + toNanoseconds(seconds));
}

void WaitUnscaledSeconds::await_suspend(Routine::Handle handle) const {
    const Time& time = detail::slotOf(handle).scheduler->engine().time();
    suspendTimed(handle, detail::RoutineWait::unscaledTime,
                 time.unscaledTimeNanoseconds() + toNanoseconds(seconds));
}

void NextTurn::await_suspend(Routine::Handle handle) const {
    // The wake time of 0 is not read for this kind of wait; the turn number alone decides.
    suspendTimed(handle, detail::RoutineWait::nextTurn, 0);
}

namespace detail {

RoutineSlot::~RoutineSlot() {
    if (handle) {
        handle.destroy();
    }
}

RoutineSlot& slotOf(Routine::Handle handle) {
    RoutineSlot* slot = handle.promise().slot;
    assert(slot != nullptr && "a routine must be started with Component::startRoutine");
    return *slot;
}

std::uint64_t suspendPosted(RoutineSlot& slot, void* target) {
    slot.wait = RoutineWait::posted;
    slot.postedTarget = target;
    // The first posted wait gets 1, the next 2. A resumer keeps its own number, which no longer
    // matches once a later wait begins.
    return ++slot.generation;
}

std::shared_ptr<RunQueue> runQueueOf(const RoutineSlot& slot) {
    return slot.scheduler->queue();
}

void postResume(const std::shared_ptr<RunQueue>& queue, const std::weak_ptr<RoutineSlot>& slot,
                std::uint64_t generation, std::function<void(void*)> deliver) {
    if (!queue) {
        return;
    }
    // The work holds the slot weakly, so a queued resume does not keep an ended routine alive.
    queue->post([slot, generation, deliver = std::move(deliver)] {
        auto live = slot.lock();
        // If a resumer of wait 1 fires twice and the routine has meanwhile begun wait 2, the
        // second call finds 2 instead of 1 and is dropped.
        if (!live || live->stopped || live->wait != RoutineWait::posted ||
            live->generation != generation) {
            return;  // the routine is gone, or this wait was already answered
        }
        // The value must be stored first, because resuming runs await_resume, which reads it.
        deliver(live->postedTarget);
        live->scheduler->resumePosted(*live);
    });
}

RoutineScheduler::RoutineScheduler(Engine& engine, std::shared_ptr<RunQueue> queue)
    : engine_(engine), queue_(std::move(queue)) {}

RoutineScheduler::~RoutineScheduler() {
    stopAll();
}

RoutineHandle RoutineScheduler::start(const Component* owner, Routine routine) {
    Routine::Handle handle = routine.release();
    if (!handle) {
        return {};
    }
    auto slot = std::make_shared<RoutineSlot>();
    slot->scheduler = this;
    slot->owner = owner;
    slot->handle = handle;
    slot->self = slot;
    // Must precede resume(): the first co_await finds its slot through the promise.
    handle.promise().slot = slot.get();
    slots_.push_back(slot);
    resume(*slot);
    return RoutineHandle(slot);
}

void RoutineScheduler::resume(RoutineSlot& slot) {
    if (slot.stopped || !slot.handle || slot.handle.done()) {
        return;
    }
    // Keeps the slot while its frame runs, whatever the frame stops or starts.
    std::shared_ptr<RoutineSlot> keep = slot.self.lock();
    // Cleared so that a value still none after the resume shows that no engine wait was recorded.
    slot.wait = RoutineWait::none;
    slot.postedTarget = nullptr;
    slot.running = true;
    ++resuming_;
    slot.handle.resume();
    --resuming_;
    slot.running = false;
    if (slot.stopped || slot.handle.done() || slot.wait == RoutineWait::none) {
        // Done, stopped from inside, or suspended on something the loop cannot resume.
        if (!slot.stopped && !slot.handle.done()) {
            log::error("engine: a routine awaited something other than an engine wait; stopped");
        }
        finish(slot);
    }
}

void RoutineScheduler::resumeDue() {
    const Time& time = engine_.time();
    // Routines started while this runs wait for their own turn: only the first `count`.
    const std::size_t count = slots_.size();
    // Goes by index because a resumed routine may start others, and push_back can then move the
    // list's storage.
    for (std::size_t i = 0; i < count; ++i) {
        RoutineSlot& slot = *slots_[i];
        if (slot.stopped || slot.running || slot.suspendedTurn >= time.frameCount()) {
            continue;
        }
        bool due = false;
        switch (slot.wait) {
            case RoutineWait::nextTurn:
                due = true;
                break;
            case RoutineWait::gameTime:
                due = time.timeNanoseconds() >= slot.wakeAtNs;
                break;
            case RoutineWait::unscaledTime:
                due = time.unscaledTimeNanoseconds() >= slot.wakeAtNs;
                break;
            case RoutineWait::none:
            case RoutineWait::posted:
                break;
        }
        if (due) {
            resume(slot);
        }
    }
}

void RoutineScheduler::resumePosted(RoutineSlot& slot) {
    resume(slot);
}

void RoutineScheduler::stop(const RoutineHandle& handle, const Component* owner) {
    auto slot = handle.slot_.lock();
    // A handle given with a different owner is ignored, as is one whose slot is gone.
    if (slot && slot->owner == owner) {
        finish(*slot);
    }
}

void RoutineScheduler::stopOwnedBy(const Component& owner) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i]->owner == &owner) {
            finish(*slots_[i]);
        }
    }
}

void RoutineScheduler::stopAll() {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        finish(*slots_[i]);
    }
    compact();
}

void RoutineScheduler::finish(RoutineSlot& slot) {
    // Set before the frame is destroyed, since destructors of its locals may call back into the
    // scheduler. The handle is emptied first for the same reason, and a second finish() does no
    // harm.
    slot.stopped = true;
    slot.wait = RoutineWait::none;
    // A running frame cannot be destroyed under itself: resume() finishes it on return.
    if (!slot.running && slot.handle) {
        std::exchange(slot.handle, {}).destroy();
    }
}

void RoutineScheduler::compact() {
    // While a frame runs, an outer resumeDue() may be walking the list by index, and erasing would
    // shift the slots under it.
    if (resuming_ > 0) {
        return;
    }
    std::erase_if(slots_, [](const std::shared_ptr<RoutineSlot>& slot) { return slot->stopped; });
}

std::size_t RoutineScheduler::activeCount() const {
    std::size_t count = 0;
    for (const auto& slot : slots_) {
        // Stopped slots can stay in the list until compact(), so its size would count too many.
        count += slot->stopped ? 0 : 1;
    }
    return count;
}

}  // namespace detail
}  // namespace platform::engine

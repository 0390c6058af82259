#pragma once
// The queue of one pump and its life, shared by the pump component (game thread), its
// handle and every waiting caller, so that callers never touch a component the engine
// may already have freed. A pump that can no longer run (the application quit, its
// object was destroyed, or it could not be created) is dead: what is queued fails
// and every later request fails at once.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "platform/engine/ref.h"
#include "platform/thread/manual_reset_event.h"
#include "sdk/webapi/detail/pump_transport.h"
#include "sdk/webapi/q_element.h"

namespace cloud {
class _QelUWP_;
}

namespace cloud::detail {

class PumpState {
  public:
    // How often a caller looks again while the queue does not exist yet.
    static constexpr auto kQueueLookInterval = std::chrono::milliseconds(100);

    explicit PumpState(std::shared_ptr<PumpTransport> transport);

    // Any thread but the game thread: appends `qe`, first waiting while the queue does
    // not exist yet. False, with the reason, when the pump is dead (then `qe` is not
    // queued) or `stop` was asked to stop first.
    bool append(const std::shared_ptr<QElement>& qe, const std::stop_token& stop,
                std::string& whyNot);

    // Any thread but the game thread: waits until the queue exists (true) or the pump
    // is dead or `stop` stops (false).
    bool waitUntilCreated(const std::stop_token& stop);

    // Game thread (the creation hook): the queue exists from now on.
    void createQueue();
    // Any thread: ends the pump for good; every element still queued fails with
    // `reason`, outside the lock. Later calls keep the first reason.
    void kill(const std::string& reason);
    // Game thread: every queued element, oldest first; the queue is empty afterwards.
    std::deque<std::shared_ptr<QElement>> takeAll();

    bool queueExists() const;
    bool dead() const;
    std::size_t queued() const;
    PumpTransport& transport() const { return *transport_; }

    // Game thread only: the component, once created, and whether its creation began.
    platform::engine::Ref<_QelUWP_> component;
    bool creationBegun = false;

  private:
    const std::shared_ptr<PumpTransport> transport_;
    mutable std::mutex lock_;  // guards queue_, exists_, dead_, deadReason_; a leaf lock
    std::deque<std::shared_ptr<QElement>> queue_;
    bool exists_ = false;
    bool dead_ = false;
    std::string deadReason_;
    // Set once the queue exists or the pump is dead: wakes callers waiting to append.
    platform::ManualResetEvent settled_;
};

}  // namespace cloud::detail

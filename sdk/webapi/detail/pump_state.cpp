/*
 * Passes requests from waiting callers to the game thread through one locked queue. The state
 * starts without a queue; createQueue opens it and kill ends it for good, and either one sets the
 * event that wakes the waiters. Waiting and failing elements both happen outside the lock, so a
 * blocked caller never keeps the game thread from creating or emptying the queue.
 */
#include "sdk/webapi/detail/pump_state.h"

#include "platform/net/http/async_http_client.h"

namespace cloud::detail {
namespace {

class AsyncClientTransport final : public PumpTransport {
  public:
    void start(platform::net::http::HttpRequest request, Completion completion) override {
        platform::net::http::AsyncHttpClient::instance().start(std::move(request),
                                                               std::move(completion));
    }
};

}  // namespace

std::shared_ptr<PumpTransport> asyncClientTransport() {
    // One stateless transport serves every pump that was given none of its own.
    static const auto transport = std::make_shared<AsyncClientTransport>();
    return transport;
}

PumpState::PumpState(std::shared_ptr<PumpTransport> transport)
    : transport_(transport ? std::move(transport) : asyncClientTransport()) {}

bool PumpState::append(const std::shared_ptr<QElement>& qe, const std::stop_token& stop,
                       std::string& whyNot) {
    for (;;) {
        {
            std::lock_guard guard(lock_);
            // Death is tested first because a killed pump may still have exists_ set; an element
            // queued then would never be failed by the kill that already emptied the queue.
            if (dead_) {
                whyNot = deadReason_;
                return false;
            }
            if (exists_) {
                // Appended under the same lock as the test, so a concurrent kill either finds this
                // element in the queue or has already made the call return false.
                queue_.push_back(qe);
                return true;
            }
        }
        // Looks again every interval; the event only makes the look come sooner.
        if (settled_.waitFor(kQueueLookInterval, stop) == platform::WaitResult::stopped) {
            whyNot = "the request was cancelled while waiting for the pump";
            return false;
        }
    }
}

bool PumpState::waitUntilCreated(const std::stop_token& stop) {
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (dead_) {
                return false;
            }
            if (exists_) {
                return true;
            }
        }
        if (settled_.waitFor(kQueueLookInterval, stop) == platform::WaitResult::stopped) {
            return false;
        }
    }
}

void PumpState::createQueue() {
    {
        std::lock_guard guard(lock_);
        // Death before creation is final: the queue never comes into existence, and waiters have
        // already been woken by kill.
        if (dead_) {
            return;
        }
        exists_ = true;
    }
    settled_.set();
}

void PumpState::kill(const std::string& reason) {
    std::deque<std::shared_ptr<QElement>> abandoned;
    {
        std::lock_guard guard(lock_);
        if (!dead_) {
            dead_ = true;
            deadReason_ = reason;
        }
        // Swapped out under the lock, so each element is failed by one kill only. A repeated kill
        // finds nothing, since append refuses elements once dead_ is set.
        abandoned.swap(queue_);
    }
    settled_.set();
    // Done after the lock is released, because lock_ is a leaf lock and fail runs code of another
    // class.
    for (const auto& qe : abandoned) {
        qe->fail(reason);
    }
}

std::deque<std::shared_ptr<QElement>> PumpState::takeAll() {
    std::lock_guard guard(lock_);
    // Elements taken here are out of kill's reach, so whoever takes them must see to their
    // completion.
    return std::exchange(queue_, {});
}

bool PumpState::queueExists() const {
    std::lock_guard guard(lock_);
    return exists_;
}

bool PumpState::dead() const {
    std::lock_guard guard(lock_);
    return dead_;
}

std::size_t PumpState::queued() const {
    std::lock_guard guard(lock_);
    return queue_.size();
}

}  // namespace cloud::detail

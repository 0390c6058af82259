/*
 * Plays the far end of a messaging connection inside the test process. ScriptedPeer hands out a
 * factory that builds a ScriptedSocket per request and remembers the latest. The test drives that
 * socket: its own thread runs queued open, error and close work, while messages wait in an inbox
 * for the thread inside runDeliveryLoop(). Both queues, the state and the sent frames share one
 * mutex and one condition variable, and callbacks run with the mutex released. ScriptedServices
 * answers lookups from preset values after each has passed a Gate, where the test can hold it.
 */
#pragma once
// A scripted messaging peer for the client's tests: a socket whose far end the test
// drives (open, messages, errors, closes, failing sends) and whose sent frames it
// reads byte for byte, and scripted web API services whose answers the test sets and
// whose calls it may hold until released.
//
// Threads: like the real socket, open, error and close events arrive on a thread of
// the socket's own ("peer-io"), messages on the thread that runs the delivery loop.
// Every method may be called from any thread.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sdk/messaging/vant_login_services.h"
#include "sdk/messaging/vant_socket.h"

namespace cloud::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

struct SentFrame {
    bool isText = false;
    Bytes data;
};

class ScriptedSocket final : public VantSocket {
  public:
    ScriptedSocket(std::string url, std::vector<std::string> subprotocols, VantSocketEvents events)
        : url_(std::move(url)), subprotocols_(std::move(subprotocols)), events_(std::move(events)) {
        // Started in the constructor's body, once the other members exist: ioLoop() uses the
        // mutex, the queue and the flags at once.
        io_ = std::thread([this] { ioLoop(); });
    }
    ~ScriptedSocket() override {
        dispose();
        {
            std::lock_guard guard(mutex_);
            ioStop_ = true;
        }
        changed_.notify_all();
        if (io_.joinable()) {
            if (io_.get_id() == std::this_thread::get_id()) {
                io_.detach();
            } else {
                io_.join();
            }
        }
    }

    // ---- what the client calls ----
    bool open() override {
        std::lock_guard guard(mutex_);
        // Counted even when refused, so acceptOpen() stops waiting; its work then finds a state
        // other than connecting and does nothing.
        ++opens_;
        changed_.notify_all();
        if (refuseOpen_) {
            return false;
        }
        state_ = VantSocketState::connecting;
        return true;
    }
    VantSocketState state() const override {
        std::lock_guard guard(mutex_);
        return state_;
    }
    bool sendText(std::string_view text) override { return send(true, bytesOf(text)); }
    bool sendBinary(std::span<const std::uint8_t> bytes) override {
        return send(false, Bytes(bytes.begin(), bytes.end()));
    }
    // Counts every call but queues the close event at most once: a repeat finds closing_ set or
    // the state closed. A close before open() also stops there, since the state starts as closed.
    // The event is posted, so onClose never runs inside the caller's close().
    void close() override {
        std::lock_guard guard(mutex_);
        ++clientCloses_;
        if (state_ == VantSocketState::closed || closing_) {
            return;
        }
        closing_ = true;
        state_ = VantSocketState::closing;
        postLocked([this] { finish(1000); });
    }
    // Blocks the calling thread and hands over messages in order. After a close it first drains
    // the inbox, so two messages waiting when loopEnd_ is set are both delivered before it
    // returns. After dispose() it returns without them.
    void runDeliveryLoop() override {
        std::unique_lock guard(mutex_);
        ++deliveryLoops_;
        while (true) {
            changed_.wait(guard, [&] { return !inbox_.empty() || loopEnd_ || disposed_; });
            if (disposed_ || (inbox_.empty() && loopEnd_)) {
                return;
            }
            Bytes next = std::move(inbox_.front());
            inbox_.pop_front();
            // Released for the callback, so the client may send or close from inside onMessage;
            // both take this mutex.
            guard.unlock();
            if (events_.onMessage) {
                events_.onMessage(std::move(next));
            }
            guard.lock();
            // Counted after onMessage returns, which is what lets waitForDelivered() report
            // messages as handled.
            ++delivered_;
            changed_.notify_all();
        }
    }
    // Raises no close event: a finish() that starts afterwards returns early, so a later
    // waitForClosed() runs to its limit and returns false. The socket's thread keeps running until
    // the destructor.
    void dispose() override {
        std::lock_guard guard(mutex_);
        disposed_ = true;
        state_ = VantSocketState::closed;
        changed_.notify_all();
    }
    bool isSocketThread() const override { return io_.get_id() == std::this_thread::get_id(); }

    // ---- what the test does as the far end ----
    const std::string& url() const { return url_; }
    const std::vector<std::string>& subprotocols() const { return subprotocols_; }
    // The client may still be between making the socket and opening it: wait (bounded)
    // for its open, or the acceptance would find nothing to accept and be lost.
    void acceptOpen(std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        {
            std::unique_lock guard(mutex_);
            changed_.wait_for(guard, limit, [&] { return opens_ > 0 || disposed_; });
        }
        post([this] {
            {
                std::lock_guard guard(mutex_);
                // Only a connecting socket can open, so a refused open, an earlier close or a
                // disposal raises no onOpen.
                if (state_ != VantSocketState::connecting) {
                    return;
                }
                // Set before onOpen runs, so the client can already send from inside that
                // callback.
                state_ = VantSocketState::open;
            }
            if (events_.onOpen) {
                events_.onOpen();
            }
        });
    }
    void deliver(Bytes message) {
        std::lock_guard guard(mutex_);
        inbox_.push_back(std::move(message));
        changed_.notify_all();
    }
    void deliver(std::string_view text) { deliver(bytesOf(text)); }
    // The server fails the connection: an error, then the close.
    void fail(std::string error) {
        // One work item for both steps, so no other queued work runs between the error and the
        // close.
        post([this, error] {
            if (events_.onError) {
                events_.onError(error);
            }
            finish(1006);
        });
    }
    void closeFromServer(int code = 1000) {
        post([this, code] { finish(code); });
    }
    // Every later send fails with this error.
    void failSends(VantSendError::Kind kind, std::optional<std::int32_t> code) {
        std::lock_guard guard(mutex_);
        sendFailure_ = std::make_pair(kind, code);
    }
    void refuseOpen() {
        std::lock_guard guard(mutex_);
        refuseOpen_ = true;
    }

    std::vector<SentFrame> sent() const {
        std::lock_guard guard(mutex_);
        return sent_;
    }
    // The count covers all frames since the socket was made, not since the last wait: after one
    // earlier frame, wait for 2 to see the next.
    bool waitForSent(std::size_t count,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, limit, [&] { return sent_.size() >= count; });
    }
    // Waits until every delivered message was handled by the client.
    bool waitForDelivered(std::size_t count,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, limit, [&] { return delivered_ >= count; });
    }
    bool waitForClosed(std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, limit, [&] { return closeEventDone_; });
    }
    int clientCloses() const {
        std::lock_guard guard(mutex_);
        return clientCloses_;
    }
    bool disposed() const {
        std::lock_guard guard(mutex_);
        return disposed_;
    }
    int deliveryLoops() const {
        std::lock_guard guard(mutex_);
        return deliveryLoops_;
    }

  private:
    bool send(bool isText, Bytes data) {
        std::lock_guard guard(mutex_);
        // Checked before the state, so a scripted failure throws even on a socket that is not
        // open. Without one, such a send returns false and records nothing.
        if (sendFailure_) {
            throw VantSendError(sendFailure_->first, sendFailure_->second, "scripted failure");
        }
        if (state_ != VantSocketState::open) {
            return false;
        }
        sent_.push_back({isText, std::move(data)});
        changed_.notify_all();
        return true;
    }
    // Runs as queued work on the socket's thread. closeEventSent_ lets only the first call
    // through, so competing closes raise onClose once, with the code of whichever was queued
    // first: fail() followed by the client's close() reports 1006, and the queued 1000 is dropped.
    void finish(int code) {
        {
            std::lock_guard guard(mutex_);
            if (closeEventSent_ || disposed_) {
                return;
            }
            closeEventSent_ = true;
            state_ = VantSocketState::closed;
        }
        if (events_.onClose) {
            events_.onClose(code);
        }
        std::lock_guard guard(mutex_);
        // Set after onClose, so the close cannot end the delivery loop before the client has been
        // told of it.
        loopEnd_ = true;
        closeEventDone_ = true;
        changed_.notify_all();
    }
    void post(std::function<void()> work) {
        std::lock_guard guard(mutex_);
        postLocked(std::move(work));
    }
    // The caller must already hold mutex_. It is not recursive, so close() would deadlock if it
    // used post() here.
    void postLocked(std::function<void()> work) {
        ioWork_.push_back(std::move(work));
        changed_.notify_all();
    }
    void ioLoop() {
        // Named as documented (a new thread would carry its creator's name otherwise).
        pthread_setname_np(pthread_self(), "peer-io");
        std::unique_lock guard(mutex_);
        while (true) {
            changed_.wait(guard, [&] { return !ioWork_.empty() || ioStop_; });
            // Checked before the queue is read, so work left at destruction is dropped, not run.
            if (ioStop_) {
                return;
            }
            auto work = std::move(ioWork_.front());
            ioWork_.pop_front();
            // Released while the work runs, since posted items lock mutex_ themselves and call
            // into the client.
            guard.unlock();
            work();
            guard.lock();
        }
    }

    const std::string url_;
    const std::vector<std::string> subprotocols_;
    const VantSocketEvents events_;

    mutable std::mutex mutex_;  // guards everything below; never held in an event
    std::condition_variable changed_;
    VantSocketState state_ = VantSocketState::closed;
    std::deque<Bytes> inbox_;
    std::deque<std::function<void()>> ioWork_;
    std::vector<SentFrame> sent_;
    std::optional<std::pair<VantSendError::Kind, std::optional<std::int32_t>>> sendFailure_;
    bool refuseOpen_ = false;
    bool closing_ = false;
    bool closeEventSent_ = false;
    bool closeEventDone_ = false;
    bool loopEnd_ = false;
    bool disposed_ = false;
    bool ioStop_ = false;
    int opens_ = 0;
    int clientCloses_ = 0;
    int deliveryLoops_ = 0;
    std::size_t delivered_ = 0;
    std::thread io_;
};

// Makes the sockets and keeps a handle on each for the test.
class ScriptedPeer {
  public:
    // The returned function captures this, so the peer must outlive its use. A refused creation
    // returns null but still counts in created(); a refused open affects only sockets made after
    // refuseOpen().
    VantSocketFactory factory() {
        return [this](const std::string& url, const std::vector<std::string>& subprotocols,
                      VantSocketEvents events) -> std::unique_ptr<VantSocket> {
            std::lock_guard guard(mutex_);
            ++created_;
            if (refuseCreate_) {
                return nullptr;
            }
            auto socket = std::make_unique<ScriptedSocket>(url, subprotocols, std::move(events));
            if (refuseOpen_) {
                socket->refuseOpen();
            }
            latest_ = socket.get();
            changed_.notify_all();
            return socket;
        };
    }
    // The socket the client made; waits (bounded) for it. Valid while the client lives.
    ScriptedSocket* socket(std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        std::unique_lock guard(mutex_);
        changed_.wait_for(guard, limit, [&] { return latest_ != nullptr; });
        return latest_;
    }
    // For a test that launches again: the next socket() waits for a new socket.
    void forgetSocket() {
        std::lock_guard guard(mutex_);
        latest_ = nullptr;
    }
    void refuseCreate() {
        std::lock_guard guard(mutex_);
        refuseCreate_ = true;
    }
    void refuseOpen() {
        std::lock_guard guard(mutex_);
        refuseOpen_ = true;
    }
    int created() const {
        std::lock_guard guard(mutex_);
        return created_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    ScriptedSocket* latest_ = nullptr;
    bool refuseCreate_ = false;
    bool refuseOpen_ = false;
    int created_ = 0;
};

// A call the test may hold: it waits until released or the client stops it.
class Gate {
  public:
    void hold() {
        std::lock_guard guard(mutex_);
        held_ = true;
    }
    // Holds a call that does not honour a stop request either (a blocking call that
    // ends in its own time), until released.
    void holdThroughStops() {
        std::lock_guard guard(mutex_);
        held_ = true;
        deaf_ = true;
    }
    // Also clears deaf_, so a later hold() honours stop requests again.
    void release() {
        {
            std::lock_guard guard(mutex_);
            held_ = false;
            deaf_ = false;
        }
        changed_.notify_all();
    }
    // Called by the scripted service.
    void pass(const std::stop_token& stop) {
        // Registered before the lock: on a stop already requested it runs at once, here.
        std::stop_callback wake(stop, [this] {
            // Taking the lock keeps this wakeup from falling between the waiter's check of
            // stop_requested() and its sleep, where it would be lost.
            std::lock_guard inner(mutex_);
            changed_.notify_all();
        });
        // Declared after wake, so it unlocks first. The destructor of wake waits for a callback
        // running on another thread, and that callback needs this mutex; still holding it would
        // deadlock.
        std::unique_lock guard(mutex_);
        // Counted on arrival, held or not, and never reset: after one earlier call, waitArrived(2)
        // is what waits for the next.
        ++arrived_;
        changed_.notify_all();
        // A stop ends an ordinary hold, but only release() ends one made by holdThroughStops().
        // The caller is not told which it was, so the scripted service answers as usual after a
        // stop.
        changed_.wait(guard, [&] { return !held_ || (!deaf_ && stop.stop_requested()); });
    }
    bool waitArrived(int count = 1,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, limit, [&] { return arrived_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool deaf_ = false;
    int arrived_ = 0;
};

class ScriptedServices final : public VantLoginServices {
  public:
    struct LookupCall {
        std::string gguid, srv, ssn, ak, userid;
    };

    std::int32_t FindVant(FindVantTarget& vant, const std::stop_token& stop) override {
        // Passed before mutex_ is taken, so a held call does not block the test's reads. It is
        // counted only once let through, so locatorCalls() does not show a call still held here;
        // the gate's waitArrived() does.
        locatorGate.pass(stop);
        std::lock_guard guard(mutex_);
        ++locatorCalls_;
        if (vant.vantFound()) {
            return 0;
        }
        // Results are used in order and the last one repeats: with {-1, 0} the first lookup
        // returns -1 and later ones 0. No script at all also gives 0, and only a 0 fills in the
        // target.
        std::int32_t result = locatorResults_.empty() ? 0 : locatorResults_.front();
        if (locatorResults_.size() > 1) {
            locatorResults_.pop_front();
        }
        if (result == 0) {
            vant.setLocatedServer(srv, hostName);
        }
        return result;
    }
    bool hasPumpHandle() override {
        std::lock_guard guard(mutex_);
        return pump_;
    }
    void installPumpHandle(const std::stop_token&) override {
        std::lock_guard guard(mutex_);
        pump_ = true;
        ++pumpInstalls_;
    }
    std::uint32_t GetDefaultChannel(const std::string& gguid, const std::string& server,
                                    const std::string& ssn, const std::string& ak,
                                    std::int32_t& retErr, const std::stop_token& stop) override {
        if (onChannelLookup) {
            onChannelLookup();
        }
        channelGate.pass(stop);
        std::lock_guard guard(mutex_);
        channelCalls_.push_back({gguid, server, ssn, ak, ""});
        // The error is written only when the channel is 0; otherwise the caller's retErr keeps its
        // value.
        if (channel == 0) {
            retErr = channelError;
        }
        return channel;
    }
    std::int32_t GetPlayerNickname(const std::string& gguid, const std::string& server,
                                   const std::string& ssn, const std::string& ak,
                                   const std::string& userid, std::optional<std::string>& name,
                                   std::int32_t& retErr, const std::stop_token& stop) override {
        nicknameGate.pass(stop);
        std::lock_guard guard(mutex_);
        nicknameCalls_.push_back({gguid, server, ssn, ak, userid});
        if (!nicknameFound) {
            retErr = -3;
            return 0;
        }
        // The scripted nickname may itself be empty, which gives a successful answer (1) that
        // carries no name.
        name = nickname;
        return 1;
    }

    // ---- the script ----
    void locatorAnswers(std::vector<std::int32_t> results) {
        std::lock_guard guard(mutex_);
        locatorResults_.assign(results.begin(), results.end());
    }
    void setPump(bool present) {
        // Changes presence without counting, so pumpInstalls() shows only calls to
        // installPumpHandle().
        std::lock_guard guard(mutex_);
        pump_ = present;
    }
    int locatorCalls() const {
        std::lock_guard guard(mutex_);
        return locatorCalls_;
    }
    int pumpInstalls() const {
        std::lock_guard guard(mutex_);
        return pumpInstalls_;
    }
    std::vector<LookupCall> channelCalls() const {
        std::lock_guard guard(mutex_);
        return channelCalls_;
    }
    std::vector<LookupCall> nicknameCalls() const {
        std::lock_guard guard(mutex_);
        return nicknameCalls_;
    }

    // Set before the launch.
    std::int32_t srv = 1;
    std::string hostName = "wss://messaging.test/";
    std::uint32_t channel = 4242;
    std::int32_t channelError = 0;
    bool nicknameFound = true;
    std::optional<std::string> nickname = std::string("Beaver");
    Gate locatorGate, channelGate, nicknameGate;
    std::function<void()> onChannelLookup;  // runs on the calling thread, before the gate

  private:
    mutable std::mutex mutex_;
    std::deque<std::int32_t> locatorResults_;
    bool pump_ = false;
    int locatorCalls_ = 0;
    int pumpInstalls_ = 0;
    std::vector<LookupCall> channelCalls_;
    std::vector<LookupCall> nicknameCalls_;
};

}  // namespace cloud::testing

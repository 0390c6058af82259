/*
 * Counts or stores what a connection asks of its messaging client and does no messaging work
 * itself. Simple calls raise public atomic counters that a test reads directly, while the session,
 * the registrations and the removed nodes sit behind one mutex and are handed out as copies. A
 * test scripts what sessionValues() returns through setSession(), and setCompletionCode() edits
 * that same stored session.
 */
#pragma once
// A stand-in for the messaging client: records what the connection asks of it.
// Any thread.

#include <any>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sdk/core/messaging_link.h"

namespace cloud::testing {

class FakeMessagingClient final : public MessagingClientLink {
  public:
    struct Registration {
        std::uint32_t sid;
        std::any owner;
        bool privateChannel;
    };

    void Launch() override { ++launches; }
    void stopStartupThreads() override { ++stops; }
    void beginClose() override { ++closes; }
    void signalSender() override { ++senderSignals; }
    void joinEndedThreads() override { ++joins; }
    void setTickLastDispatcher(std::int64_t ticks) override {
        tickLastDispatcher = ticks;
        // The tick is stored before the count rises, so a test that sees the new count reads this
        // tick or a later one.
        ++heartbeats;
    }
    SessionValues sessionValues() const override {
        std::lock_guard guard(mutex_);
        return session_;
    }
    void setCompletionCode(std::int32_t code) override {
        std::lock_guard guard(mutex_);
        session_.completionCode = code;
    }
    void registerChannel(std::uint32_t sid, std::any owner, bool privateChannel) override {
        std::lock_guard guard(mutex_);
        // Appended without a check on sid, so registering the same one twice leaves two entries,
        // in call order.
        registered_.push_back({sid, std::move(owner), privateChannel});
    }
    void removeWaitFeedback(const std::shared_ptr<_ChannelNode_>& node) override {
        std::lock_guard guard(mutex_);
        removed_.push_back(node);
    }
    void setPlayerStatus(std::int32_t status) override { playerStatus_ = status; }

    void setSession(SessionValues session) {
        // Replaces the whole session, including a completion code stored earlier by
        // setCompletionCode().
        std::lock_guard guard(mutex_);
        session_ = std::move(session);
    }
    std::vector<Registration> registered() const {
        std::lock_guard guard(mutex_);
        return registered_;
    }
    std::vector<std::shared_ptr<_ChannelNode_>> removed() const {
        std::lock_guard guard(mutex_);
        return removed_;
    }

    std::atomic<int> launches{0};
    std::atomic<int> stops{0};
    std::atomic<int> closes{0};
    std::atomic<int> senderSignals{0};
    std::atomic<int> joins{0};
    std::atomic<int> heartbeats{0};
    std::atomic<std::int64_t> tickLastDispatcher{0};

  private:
    mutable std::mutex mutex_;  // guards the fields below; a leaf lock
    SessionValues session_;
    std::vector<Registration> registered_;
    std::vector<std::shared_ptr<_ChannelNode_>> removed_;
    std::atomic<std::int32_t> playerStatus_{-1};
};

}  // namespace cloud::testing

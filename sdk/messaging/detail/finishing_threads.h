#pragma once
// The process-wide account of messaging-client threads: how many still run, and what
// a client destroyed on one of its own threads (or on its socket's thread) could not
// end there, since a thread cannot join itself. A reaper thread disposes those
// sockets and joins those threads; JoinMessagingThreads() waits for all of it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "platform/thread/background_thread.h"
#include "sdk/messaging/vant_socket.h"

namespace cloud::detail {

class FinishingThreads {
  public:
    // Created on first use, never destroyed: threads may report here up to the exit.
    static FinishingThreads& instance();

    // Any thread: a client thread is about to start, or has touched its client for the
    // last time (after releasing it).
    void threadStarting();
    void threadEnded();

    // Any thread: what a client left behind where it could not end it. The socket is
    // disposed first, then the threads are joined, on the reaper thread.
    void adopt(std::shared_ptr<VantSocket> socket, std::vector<platform::BackgroundThread> threads);

    // Any thread that is not a client thread: waits (bounded) until no client thread
    // runs and everything adopted is ended, then ends the reaper too. True when all of
    // it happened within `limit`.
    bool joinAll(std::chrono::milliseconds limit);

    // Any thread that is not a client thread: ends what was adopted so far and the
    // reaper, without waiting for client threads still running. Also run at exit.
    void endAdopted();

    // Any thread: client threads that have not ended yet.
    int running() const;

  private:
    struct Leftovers {
        std::shared_ptr<VantSocket> socket;
        std::vector<platform::BackgroundThread> threads;
    };

    FinishingThreads() = default;
    // Reaper thread.
    void reap(const std::stop_token& stop);

    mutable std::mutex mutex_;  // guards everything below; a leaf lock, held for no join
    std::condition_variable_any changed_;
    int running_ = 0;
    std::deque<Leftovers> adopted_;
    bool exitHandlerRegistered_ = false;
    platform::BackgroundThread reaper_;
};

// Waits until every thread of every messaging client has ended and joins them: the
// clients' own threads and the socket threads of clients already released. At quit,
// once the connections were disposed (Sdk::shutdown); not on a client thread. Returns
// false, with a warning, when some thread had not ended within `limit` (a client
// still online, for one). Clients launched afterwards work as before.
bool JoinMessagingThreads(std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace cloud::detail

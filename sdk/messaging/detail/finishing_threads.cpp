#include "sdk/messaging/detail/finishing_threads.h"

#include <cstdlib>
#include <utility>

#include "platform/log/log.h"
#include "platform/net/websocket/websocket_client.h"

namespace cloud {

namespace detail {

namespace {

// Disposes the socket (its own thread is joined there), then joins the threads.
void endLeftovers(std::shared_ptr<VantSocket> socket,
                  std::vector<platform::BackgroundThread> threads) {
    if (socket) {
        try {
            socket->dispose();
        } catch (const std::exception& e) {
            platform::log::warning("vant: disposing a released client's socket failed: {}",
                                   e.what());
        }
        socket.reset();
    }
    threads.clear();
}

}  // namespace

FinishingThreads& FinishingThreads::instance() {
    static FinishingThreads* const threads = new FinishingThreads();  // never destroyed
    return *threads;
}

void FinishingThreads::threadStarting() {
    std::lock_guard lock(mutex_);
    ++running_;
}

void FinishingThreads::threadEnded() {
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    changed_.notify_all();
}

int FinishingThreads::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void FinishingThreads::adopt(std::shared_ptr<VantSocket> socket,
                             std::vector<platform::BackgroundThread> threads) {
    {
        std::lock_guard lock(mutex_);
        if (!exitHandlerRegistered_) {
            // For a program that exits without JoinMessagingThreads(): registered after
            // the TLS library's exit clean-up, it runs before it, and what the reaper
            // still holds ends before the library goes.
            platform::net::websocket::initialiseTlsLibrary();
            exitHandlerRegistered_ = std::atexit([] { instance().endAdopted(); }) == 0;
        }
        adopted_.push_back(Leftovers{std::move(socket), std::move(threads)});
        if (!reaper_.joinable()) {
            try {
                reaper_ = platform::BackgroundThread("vant-reaper",
                                                     [this](std::stop_token stop) { reap(stop); });
            } catch (const std::exception& e) {
                // Left in the list: joinAll() ends it on its own thread.
                platform::log::error("vant: the reaper thread could not start: {}", e.what());
            }
        }
    }
    changed_.notify_all();
}

void FinishingThreads::reap(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (true) {
        // After a stop request what is left is still ended before the reaper returns.
        changed_.wait(lock, stop, [&] { return !adopted_.empty(); });
        if (adopted_.empty()) {
            return;
        }
        Leftovers next = std::move(adopted_.front());
        adopted_.pop_front();
        lock.unlock();
        endLeftovers(std::move(next.socket), std::move(next.threads));
        lock.lock();
    }
}

bool FinishingThreads::joinAll(std::chrono::milliseconds limit) {
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return running_ == 0; })) {
            const int left = running_;
            lock.unlock();
            platform::log::warning("vant: {} messaging thread(s) still running after {} ms", left,
                                   limit.count());
            return false;
        }
    }
    endAdopted();
    return true;
}

void FinishingThreads::endAdopted() {
    std::unique_lock lock(mutex_);
    platform::BackgroundThread reaper = std::move(reaper_);
    lock.unlock();
    reaper.requestStop();
    reaper.join();  // it ends what it holds first
    std::deque<Leftovers> rest;
    lock.lock();
    rest.swap(adopted_);
    lock.unlock();
    for (Leftovers& leftovers : rest) {
        endLeftovers(std::move(leftovers.socket), std::move(leftovers.threads));
    }
}

bool JoinMessagingThreads(std::chrono::milliseconds limit) {
    return FinishingThreads::instance().joinAll(limit);
}

}  // namespace detail
}  // namespace cloud

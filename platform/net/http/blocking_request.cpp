/*
 * Runs one HTTP exchange on the calling thread with a libcurl easy handle that belongs to that
 * thread. The request is set up first, and only a valid one waits for a slot of its server, so bad
 * input fails without queueing. Slot counts sit in one shared map; a scoped holder takes the slot
 * before the transfer and gives it back after it.
 */
#include "platform/net/http/blocking_request.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "platform/net/http/connection_limit.h"
#include "platform/net/http/detail/curl_transfer.h"

namespace platform::net::http {
namespace {

// Counts the blocking requests in flight per server so that they stay within the
// per-server limit.
class ServerSlots {
  public:
    // Process-lifetime, never destroyed.
    static ServerSlots& instance() {
        static auto* slots = new ServerSlots;
        return *slots;
    }

    void acquire(const std::string& server) {
        std::unique_lock lock(mutex_);
        // The limit is read again at each wake-up, so a change reaches requests already waiting.
        // With a limit of 2, a third request waits until the count drops to 1. A server not yet in
        // the map starts at 0.
        freed_.wait(lock, [&] { return inFlight_[server] < maxConnectionsPerHost(); });
        ++inFlight_[server];
    }

    void release(const std::string& server) {
        {
            std::lock_guard lock(mutex_);
            // Dropping a count of zero keeps the map to servers in use.
            if (--inFlight_[server] == 0) {
                inFlight_.erase(server);
            }
        }
        // Waiters for different servers share this condition variable; waking just one could pick
        // a request whose own server is still full.
        freed_.notify_all();
    }

    // Wakes waiters after the limit was raised.
    void limitChanged() {
        { std::lock_guard lock(mutex_); }
        // Taking the mutex first means a waiter that saw the old limit is already asleep by now,
        // so it cannot miss this wake-up.
        freed_.notify_all();
    }

  private:
    std::mutex mutex_;  // guards inFlight_; a leaf lock (maxConnectionsPerHost() is atomic)
    std::condition_variable freed_;
    std::map<std::string, long> inFlight_;
};

class SlotHold {
  public:
    explicit SlotHold(std::string server) : server_(std::move(server)) {
        ServerSlots::instance().acquire(server_);
    }
    ~SlotHold() { ServerSlots::instance().release(server_); }
    SlotHold(const SlotHold&) = delete;
    SlotHold& operator=(const SlotHold&) = delete;

  private:
    std::string server_;
};

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// One easy handle per thread keeps that thread's connections for reuse.
CURL* threadEasyHandle() {
    thread_local std::unique_ptr<CURL, EasyDeleter> easy;
    if (!easy) {
        detail::ensureCurlInitialised();
        easy.reset(curl_easy_init());
    } else {
        // Clears the options of the previous request but keeps the handle's open connections.
        curl_easy_reset(easy.get());
    }
    return easy.get();
}

}  // namespace

namespace detail {
void notifyBlockingLimitChanged() {
    ServerSlots::instance().limitChanged();
}
}  // namespace detail

HttpResponse performRequest(const HttpRequest& request) {
    detail::Transfer transfer(request);
    CURL* easy = threadEasyHandle();
    if (easy == nullptr) {
        transfer.response.error = "cannot create an HTTP transfer";
        return transfer.response;
    }
    std::string setupError = detail::configure(easy, transfer);
    std::string server = detail::serverKey(request.url);
    if (setupError.empty() && server.empty()) {
        setupError = "malformed URL";
    }
    if (!setupError.empty()) {
        transfer.response.error = setupError;
        return transfer.response;
    }
    CURLcode result;
    {
        // The inner scope frees the slot as soon as the transfer ends, before the result is worked
        // out.
        SlotHold slot(server);
        result = curl_easy_perform(easy);
    }
    detail::finish(easy, result, transfer);
    return std::move(transfer.response);
}

}  // namespace platform::net::http

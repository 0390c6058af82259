#pragma once
// The asynchronous HTTP client: ONE I/O thread ("http-io") drives a libcurl multi
// handle; any number of GETs and form POSTs run at once on it, within the per-server
// connection limit. No time-out of its own.
//
// Threads: start() may be called from any thread. Each request's completion is called
// exactly once, ON THE I/O THREAD, in the order the transfers end; it must return
// quickly and must not call shutdown() or wait for another request of this client.
// Callers that need the result elsewhere (the SDK on the game thread) post it there.

#include <functional>
#include <memory>

#include "platform/net/http/http_types.h"

namespace platform::net::http {

class AsyncHttpClient {
  public:
    using Completion = std::function<void(HttpResponse)>;

    // Starts the I/O thread.
    AsyncHttpClient();
    // shutdown().
    ~AsyncHttpClient();
    AsyncHttpClient(const AsyncHttpClient&) = delete;
    AsyncHttpClient& operator=(const AsyncHttpClient&) = delete;

    // The process-wide client, made on first use and never destroyed.
    static AsyncHttpClient& instance();

    // Queues `request`; the I/O thread starts it at its next turn. After shutdown()
    // the completion is called at once, on the calling thread, with an error.
    void start(HttpRequest request, Completion completion);

    // Stops the I/O thread and joins it. Requests still queued or in flight complete
    // (on the I/O thread, before it ends) with an error. Idempotent; any thread but
    // the I/O thread.
    void shutdown();
    // After shutdown(): starts a new I/O thread, so that start() runs requests again
    // (a program that starts its SDK anew). Does nothing while the client runs. Any
    // thread but the I/O thread.
    void restart();

    // Requests started and not yet completed.
    std::size_t pendingCount() const;

  private:
    void startThread();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net::http

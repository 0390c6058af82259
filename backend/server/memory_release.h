#pragma once
// Hands freed heap memory back to the system once a crowd of connections is gone, or
// once a burst of new connections is over: the allocator keeps freed pages for reuse,
// so without this a flood of idle connections would leave the process at its peak size
// for good, and the buffers every TLS handshake (and every short HTTPS request of a
// login) frees stay resident between the connections that remain. Checks now and then
// on one io_context; costs nothing while the arrivals hold steady.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <memory>

#include "backend/server/connection_gate.h"

namespace cloudd::server {

class MemoryRelease : public std::enable_shared_from_this<MemoryRelease> {
  public:
    // `gate` outlives this object.
    MemoryRelease(boost::asio::io_context& context, ConnectionGate& gate,
                  std::chrono::milliseconds interval = std::chrono::milliseconds(500));

    void start();
    // Any thread; the last check may still run on the context.
    void stop();

    // Whether a drop from `peak` open connections to `open` is worth a release.
    static bool worthReleasing(std::size_t peak, std::size_t open);
    // Whether `sinceRelease` connections admitted since the last release make a burst
    // that is over: the last interval brought far fewer than the one before it.
    static bool burstIsOver(std::size_t sinceRelease, std::size_t previousInterval,
                            std::size_t lastInterval);

  private:
    void arm();
    void check();
    void release(const char* why, std::size_t peak, std::size_t open);

    boost::asio::steady_timer timer_;
    ConnectionGate& gate_;
    std::chrono::milliseconds interval_;
    // Only touched by check(), on the timer's context.
    std::size_t admittedAtCheck_ = 0;
    std::size_t admittedAtRelease_ = 0;
    std::size_t previousInterval_ = 0;
};

}  // namespace cloudd::server

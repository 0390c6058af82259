#pragma once
// Hands freed heap memory back to the system once a crowd of connections is gone:
// the allocator keeps freed pages for reuse, so without this a flood of idle
// connections would leave the process at its peak size for good. Checks now and then
// on one io_context; costs nothing while the number of connections holds or grows.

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
                  std::chrono::milliseconds interval = std::chrono::seconds(2));

    void start();
    // Any thread; the last check may still run on the context.
    void stop();

    // Whether a drop from `peak` open connections to `open` is worth a release.
    static bool worthReleasing(std::size_t peak, std::size_t open);

  private:
    void arm();
    void check();

    boost::asio::steady_timer timer_;
    ConnectionGate& gate_;
    std::chrono::milliseconds interval_;
};

}  // namespace cloudd::server

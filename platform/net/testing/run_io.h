#pragma once
// Runs a test's io_context on the test thread in short slices, so a test can wait for
// a condition its handlers set without hanging for ever when they never do.

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>

namespace platform::net::testing {

// Runs `io` until `done` holds or `limit` passes; returns done().
inline bool runIoUntil(boost::asio::io_context& io, const std::function<bool()>& done,
                       std::chrono::steady_clock::duration limit = std::chrono::seconds{10}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        io.restart();
        io.run_for(std::chrono::milliseconds{5});
    }
    return done();
}

inline void runIoFor(boost::asio::io_context& io, std::chrono::milliseconds span) {
    io.restart();
    io.run_for(span);
}

}  // namespace platform::net::testing

#pragma once
// A loopback TCP relay between a client and cloudd that can slow the traffic down or
// cut a connection after a given number of bytes, for the fault tests. One thread
// per relayed connection; the destructor closes everything and joins them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace integration {

class TcpProxy {
  public:
    TcpProxy();  // listens on 127.0.0.1 at a free port
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    std::uint16_t port() const { return port_; }
    // Where connections are relayed to; set before the first client connects.
    void setTarget(std::uint16_t port) { target_ = port; }

    // Each chunk relayed waits this long first (both directions).
    void setDelay(std::chrono::milliseconds delay) { delayMs_ = delay.count(); }
    // The next `bytes` bytes from the server (resp. the client), on whichever
    // connection carries them, are relayed; then that connection is cut in the middle
    // of what it was carrying. Negative: no cut.
    void cutServerToClientAfter(long bytes) { serverBudget_ = bytes; }
    void cutClientToServerAfter(long bytes) { clientBudget_ = bytes; }

    // The next connection accepted, and only that one, is cut once the server sent it
    // `bytes` bytes. Negative: no cut. A login's web API calls may come through here too
    // (the locator names the proxy for them as well) on connections of their own, opened
    // after its messaging socket: armed before a launch, this cuts the messaging socket
    // and leaves the calls alone.
    void cutNextConnectionAfter(long bytes) { nextConnectionBudget_ = bytes; }

    int connectionsCut() const { return cuts_; }
    // Connections accepted so far: the index the next one will have.
    std::size_t connectionsAccepted() const;
    // Bytes the server sent on each connection so far, in the order they were accepted.
    std::vector<long> serverBytesPerConnection() const;

  private:
    void acceptLoop();
    void relay(int client, int server, std::size_t index, long ownBudget);

    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<std::uint16_t> target_{0};
    std::atomic<long> delayMs_{0};
    std::atomic<long> serverBudget_{-1};
    std::atomic<long> clientBudget_{-1};
    std::atomic<int> cuts_{0};
    std::atomic<long> nextConnectionBudget_{-1};
    std::atomic<bool> stopping_{false};
    mutable std::mutex threadsMutex_;  // guards relays_ and serverBytes_; a leaf lock
    std::vector<std::thread> relays_;
    std::vector<long> serverBytes_;
    std::thread acceptor_;
};

}  // namespace integration

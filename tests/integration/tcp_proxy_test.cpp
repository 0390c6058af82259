// The fault tests' relay: which connection a cut reaches, and whose bytes are counted
// where. A cut armed for a login must reach the first connection opened after it (the
// messaging socket), not the web API connections that follow it through the relay.

#include "tests/integration/tcp_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace integration {
namespace {

using namespace std::chrono_literals;

// A loopback server that sends every connection it accepts the same bytes, then
// waits for the peer to close. Serves a fixed number of connections.
class SendingServer {
  public:
    SendingServer(std::string payload, int connections)
        : payload_(std::move(payload)), fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("test server cannot listen");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, connections] { serve(connections); });
    }
    ~SendingServer() {
        thread_.join();
        close(fd_);
    }
    std::uint16_t port() const { return port_; }

  private:
    void serve(int connections) {
        for (int i = 0; i < connections; ++i) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) {
                return;
            }
            const int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) {
                return;
            }
            send(peer, payload_.data(), payload_.size(), MSG_NOSIGNAL);
            char ignored[64];
            pollfd q{peer, POLLIN, 0};
            while (poll(&q, 1, 5000) > 0 && recv(peer, ignored, sizeof ignored, 0) > 0) {
            }
            close(peer);
        }
    }

    std::string payload_;
    int fd_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// Connects to the proxy and reads until the relay ends the stream (or the bound passes).
std::string readAllThrough(std::uint16_t port, std::size_t expected) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string received;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        char buffer[256];
        pollfd p{fd, POLLIN, 0};
        while (received.size() < expected && poll(&p, 1, 3000) > 0) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return received;
}

TEST(TcpProxy, ACutForTheNextConnectionReachesThatOneAloneAndBytesCountPerConnection) {
    const std::string payload(300, 'x');
    SendingServer server(payload, 3);
    TcpProxy proxy;
    proxy.setTarget(server.port());

    proxy.cutNextConnectionAfter(10);
    EXPECT_EQ(proxy.connectionsAccepted(), 0u);
    const std::string first = readAllThrough(proxy.port(), payload.size());
    const std::string second = readAllThrough(proxy.port(), payload.size());
    proxy.cutNextConnectionAfter(0);
    const std::string third = readAllThrough(proxy.port(), payload.size());

    EXPECT_EQ(first, payload.substr(0, 10));
    EXPECT_EQ(second, payload);
    EXPECT_EQ(third, "");
    EXPECT_EQ(proxy.connectionsCut(), 2);
    ASSERT_EQ(proxy.connectionsAccepted(), 3u);
    EXPECT_EQ(proxy.serverBytesPerConnection(), (std::vector<long>{10, 300, 0}));
}

}  // namespace
}  // namespace integration

/*
 * Relays loopback TCP connections, with optional delays and cuts. The accept loop pairs each
 * client with a new connection to the target and passes both sockets to a relay thread, which
 * closes them at its end. Delay and budgets are atomics that a test may change while relays run;
 * the thread list and byte counts are shared under threadsMutex_. Waiting loops poll for at most
 * 50 ms at a time, so they notice stopping_ without being woken.
 */
#include "tests/integration/tcp_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace integration {

namespace {
// Loops because send may take only part of the data. MSG_NOSIGNAL makes a write to a closed peer
// fail instead of raising SIGPIPE, which would end the test process. Size 0 counts as success.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int connectLoopback(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

TcpProxy::TcpProxy() {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 64) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run when the constructor throws, so the socket is closed here.
        close(listenFd_);
        throw std::runtime_error("proxy cannot listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

TcpProxy::~TcpProxy() {
    stopping_ = true;
    // The acceptor ends first: it alone polls listenFd_ and adds to relays_, so afterwards the
    // socket can be closed and the list no longer grows.
    acceptor_.join();
    close(listenFd_);
    std::lock_guard lock(threadsMutex_);
    for (auto& relay : relays_) {
        relay.join();
    }
}

void TcpProxy::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        const int server = connectLoopback(target_);
        if (server < 0) {
            close(client);
            continue;
        }
        std::lock_guard lock(threadsMutex_);
        const std::size_t index = serverBytes_.size();
        serverBytes_.push_back(0);
        // Read and disarmed in one step, so one connection gets the budget. A client whose
        // upstream connect failed never gets here and leaves it armed.
        const long ownBudget = nextConnectionBudget_.exchange(-1);
        relays_.emplace_back(
            [this, client, server, index, ownBudget] { relay(client, server, index, ownBudget); });
    }
}

std::size_t TcpProxy::connectionsAccepted() const {
    std::lock_guard lock(threadsMutex_);
    return serverBytes_.size();
}

std::vector<long> TcpProxy::serverBytesPerConnection() const {
    std::lock_guard lock(threadsMutex_);
    return serverBytes_;
}

// Relay thread: copies both ways until either side closes, a cut or the proxy ends.

void TcpProxy::relay(int client, int server, std::size_t index, long ownBudget) {
    char buffer[16384];
    bool open = true;
    while (open && !stopping_) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(fds, 2, 50) <= 0) {
            continue;
        }
        for (int side = 0; side < 2 && open; ++side) {
            if ((fds[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const bool fromServer = side == 1;
            const ssize_t n = recv(fds[side].fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                open = false;
                break;
            }
            if (const long delay = delayMs_; delay > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            }
            std::size_t size = static_cast<std::size_t>(n);
            bool cut = false;
            // With 10 left and a chunk of 300, 10 bytes pass and the connection is cut. A chunk
            // that fits exactly leaves 0, and the cut comes with the next one.
            if (fromServer && ownBudget >= 0) {
                if (static_cast<long>(size) > ownBudget) {
                    size = static_cast<std::size_t>(ownBudget);
                    cut = true;
                }
                ownBudget -= static_cast<long>(size);
            }
            if (fromServer) {
                std::lock_guard lock(threadsMutex_);
                serverBytes_[index] += static_cast<long>(size);
            }
            std::atomic<long>& budget = fromServer ? serverBudget_ : clientBudget_;
            // All relays draw on this budget, so a failed exchange reloads left and the sum is
            // redone. With 100 left and 300 bytes, -1 is stored and 100 bytes go out before the
            // cut. If another relay took the cut first, left becomes -1 and this chunk passes
            // whole.
            long left = cut ? -1 : budget.load();
            while (left >= 0) {
                const long after = left - static_cast<long>(size);
                if (budget.compare_exchange_weak(left, after < 0 ? -1 : after)) {
                    if (after < 0) {
                        size = static_cast<std::size_t>(left);
                        cut = true;
                    }
                    break;
                }
            }
            const int to = fromServer ? client : server;
            if (!sendAll(to, buffer, size) || cut) {
                if (cut) {
                    ++cuts_;
                }
                open = false;
            }
        }
    }
    shutdown(client, SHUT_RDWR);
    shutdown(server, SHUT_RDWR);
    close(client);
    close(server);
}

}  // namespace integration

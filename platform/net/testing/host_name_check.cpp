#include "platform/net/testing/host_name_check.h"

#include <netdb.h>

#include <boost/asio/ip/address.hpp>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace platform::net::testing {

namespace {

struct Lookup {
    std::mutex mutex;  // guards done and resolved; a leaf lock
    std::condition_variable finished;
    bool done = false;
    bool resolved = false;
};

// Resolves on a thread of its own so that the wait can end after `bound`; a lookup
// still running then finishes on its own (the thread holds what it writes to).
bool resolvesWithin(const std::string& host, std::chrono::milliseconds bound) {
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host] {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* result = nullptr;
        const bool resolved = getaddrinfo(host.c_str(), nullptr, &hints, &result) == 0;
        if (result != nullptr) {
            freeaddrinfo(result);
        }
        std::lock_guard lock(lookup->mutex);
        lookup->done = true;
        lookup->resolved = resolved;
        lookup->finished.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    lookup->finished.wait_for(lock, bound, [&] { return lookup->done; });
    return lookup->done && lookup->resolved;
}

}  // namespace

void requireResolvable(std::string_view host, std::chrono::milliseconds bound) {
    boost::system::error_code notAnAddress;
    boost::asio::ip::make_address(host, notAnAddress);
    if (!notAnAddress) {
        return;
    }
    static std::mutex mutex;  // guards known; a leaf lock
    static std::map<std::string, bool, std::less<>> known;
    const std::string name(host);
    bool resolves = false;
    {
        std::lock_guard lock(mutex);
        auto it = known.find(name);
        if (it != known.end()) {
            resolves = it->second;
        } else {
            resolves = known[name] = resolvesWithin(name, bound);
        }
    }
    if (!resolves) {
        throw std::runtime_error("this test needs the host name \"" + name +
                                 "\" to resolve, and it does not here (within " +
                                 std::to_string(bound.count()) +
                                 " ms): add it to /etc/hosts (127.0.0.1 " + name + ")");
    }
}

}  // namespace platform::net::testing

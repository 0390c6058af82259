#include "platform/net/testing/host_name_check.h"

#include <netdb.h>

#include <boost/asio/ip/address.hpp>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::net::testing {

namespace {

struct Lookup {
    std::string host;
    addrinfo hints{};
    gaicb request{};
};

// Resolves without blocking for longer than `bound`. A lookup still running then is
// left to finish on its own: the system's helper thread writes into it later, so it is
// kept for the life of the process.
bool resolvesWithin(const std::string& host, std::chrono::milliseconds bound) {
    auto lookup = std::make_unique<Lookup>();
    lookup->host = host;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->request.ar_name = lookup->host.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* list[] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        return false;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bound);
    const timespec limit{static_cast<time_t>(seconds.count()),
                         static_cast<long>((bound - seconds).count() * 1000000)};
    const gaicb* waiting[] = {&lookup->request};
    gai_suspend(waiting, 1, &limit);
    if (gai_error(&lookup->request) == EAI_INPROGRESS) {
        const int cancelled = gai_cancel(&lookup->request);
        if (cancelled == EAI_NOTCANCELED) {
            static auto* abandoned = new std::vector<std::unique_ptr<Lookup>>();  // never destroyed
            abandoned->push_back(std::move(lookup));
            return false;
        }
        if (cancelled == EAI_CANCELED) {
            return false;
        }
        // EAI_ALLDONE: it finished meanwhile.
    }
    const bool resolved = gai_error(&lookup->request) == 0 && lookup->request.ar_result != nullptr;
    if (lookup->request.ar_result != nullptr) {
        freeaddrinfo(lookup->request.ar_result);
    }
    return resolved;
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

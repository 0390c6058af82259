#pragma once
// The web API: the locator, the account, item and scene endpoints, each answering an
// XML document with `server systime` and either its result element or `err no`.
// Transport-free: the server hands it the method, the target and the body.
//
// Threads: handle() may run on many threads at once; the object is immutable after
// construction and the store is thread-safe.

#include <cstdint>
#include <string>
#include <string_view>

#include "backend/store/store.h"

namespace cloudd::webapi {

struct WebApiSettings {
    std::uint32_t serverNumber = 1;  // `srv` of the locator and of every session
    std::string messagingHost;       // host:port of the WebSocket, announced as `hostname`
    std::string apiBase;             // scheme://host:port of the web API, `apihostname`
};

struct ApiReply {
    std::string body;           // the XML document
    int error = 0;              // the `err no` sent, 0 for a result
    std::string_view endpoint;  // the path's last part, for the request log
};

class WebApi {
  public:
    WebApi(store::Store& store, WebApiSettings settings);

    // `target` is the request target (path and query); `body` the POST body, empty for
    // a GET. Never throws: failures become `err` replies.
    ApiReply handle(std::string_view method, std::string_view target, std::string_view body) const;

    const WebApiSettings& settings() const { return settings_; }

    // Whether `target` (path and query) asks for a new account: a registration or a
    // quick account. The server limits how often one peer may.
    static bool createsAccount(std::string_view target);

    // Largest body accepted, in bytes.
    static constexpr std::size_t kMaxBody = 64 * 1024;

  private:
    store::Store& store_;
    WebApiSettings settings_;
};

}  // namespace cloudd::webapi

#pragma once
// What the locator call FindVant needs of the messaging client it locates for: whether
// it was located before, and where to record the located server. The messaging client
// implements it.

#include <cstdint>
#include <string>

namespace cloud {

class FindVantTarget {
  public:
    virtual ~FindVantTarget() = default;
    // Any thread: the locator already succeeded for this client (vantFound).
    virtual bool vantFound() const = 0;
    // Any thread: records the server number (vantSrv) and the messaging server's
    // WebSocket URL, "wss://" + host name + "/" (vantHostName), then sets vantFound.
    virtual void setLocatedServer(std::int32_t srv, std::string hostName) = 0;
};

}  // namespace cloud

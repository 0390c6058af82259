#pragma once
// The subscription request of a channel: the 8-byte command-16 packet, sent on the
// calling thread through the client's socket. The caller has put a node for the
// channel into regWaitFeedbackList; the server's feedback arrives as a report.

#include <cstdint>

namespace cloud {

class _Vant_;

class _VantChannel_ {
  public:
    _VantChannel_() = delete;
    // Any thread. False when the socket was not open (nothing sent); a send error
    // reaches the caller.
    static bool SubscribeChannel(_Vant_& s, std::uint32_t ch);
};

}  // namespace cloud

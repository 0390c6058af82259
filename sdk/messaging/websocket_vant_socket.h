#pragma once
// The production socket of the messaging client: the platform's TLS WebSocket client
// (host name verified, the process's trust settings), with its open, error and close
// events on its own I/O thread and its messages through the delivery loop.

#include "sdk/messaging/vant_socket.h"

namespace cloud {

// A VantSocketFactory for wss:// URLs.
VantSocketFactory makeWebSocketVantSocketFactory();

}  // namespace cloud

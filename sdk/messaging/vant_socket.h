#pragma once
// What the messaging client needs of its WebSocket: open with a URL and
// subprotocols, the four events, serialised sends, close, and a delivery loop the
// client runs on a thread of its own. The production socket is the platform's TLS
// WebSocket client (makeWebSocketVantSocket); tests substitute a scripted peer.
//
// Threads: open, error and close events arrive on the socket's own thread, message
// events on the thread that runs runDeliveryLoop(). Every method but dispose() may be
// called from any thread, also from inside an event.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cloud {

enum class VantSocketState { connecting, open, closing, closed };

struct VantSocketEvents {
    std::function<void()> onOpen;
    std::function<void(std::vector<std::uint8_t> bytes)> onMessage;  // text or binary
    std::function<void(const std::string& error)> onError;
    std::function<void(int closeCode)> onClose;  // always the last event
};

// A send that failed, by its cause. The messaging client turns each kind into its
// failure state.
class VantSendError : public std::runtime_error {
  public:
    enum class Kind {
        ioWithSocketCause,     // an I/O error caused by a socket error (code: that error)
        ioWithoutSocketCause,  // an I/O error without a socket cause
        socketError,           // a socket error (code: its code)
        disposed,              // the socket object was already disposed (code: its cause)
        stopping,              // the sending thread is being stopped
    };
    VantSendError(Kind kind, std::optional<std::int32_t> code, const std::string& what)
        : std::runtime_error(what), kind_(kind), code_(code) {}
    Kind kind() const { return kind_; }
    std::optional<std::int32_t> code() const { return code_; }

  private:
    Kind kind_;
    std::optional<std::int32_t> code_;
};

class VantSocket {
  public:
    virtual ~VantSocket() = default;

    // Starts connecting without waiting; false when it could not even start (no event
    // follows then).
    virtual bool open() = 0;
    virtual VantSocketState state() const = 0;
    // One whole message each; returns once the socket accepted it (sent or queued behind
    // the send in progress), false when the socket is not open (nothing sent). Throws
    // VantSendError when the send fails at once.
    virtual bool sendText(std::string_view text) = 0;
    virtual bool sendBinary(std::span<const std::uint8_t> bytes) = 0;
    // Starts closing without waiting for it.
    virtual void close() = 0;
    // Hands each received message to onMessage, in arrival order, on the calling thread,
    // until the socket closed or was disposed.
    virtual void runDeliveryLoop() = 0;
    // Ends everything at once; no event follows. Idempotent. Not on the socket's own
    // thread (see isSocketThread()), which it may have to wait for.
    virtual void dispose() = 0;
    // True when called on the thread that raises this socket's open, error and close
    // events.
    virtual bool isSocketThread() const = 0;
};

using VantSocketFactory = std::function<std::unique_ptr<VantSocket>(
    const std::string& url, const std::vector<std::string>& subprotocols, VantSocketEvents events)>;

}  // namespace cloud

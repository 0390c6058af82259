#pragma once
// A hand-driven TLS (or plain TCP) client of a loopback server, for sending what no
// well-behaved client would: raw request bytes, half a handshake, nothing at all. It
// connects from a chosen loopback address (127.0.0.2 is another peer than 127.0.0.1)
// and bounds every blocking step with the socket's receive and send time-outs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace cloudd::testing {

class RawTlsClient {
  public:
    // Connects over TCP; throws when the connection cannot be made (a reset right after
    // it was made counts as made and ended).
    RawTlsClient(std::uint16_t port, const std::string& sourceAddress = "127.0.0.1",
                 std::chrono::milliseconds stepTimeout = std::chrono::seconds(5));
    ~RawTlsClient();
    RawTlsClient(const RawTlsClient&) = delete;
    RawTlsClient& operator=(const RawTlsClient&) = delete;

    // The TLS handshake, the server's certificate checked against `caFile`; false with
    // the reason in error() when it fails.
    bool handshake(const std::filesystem::path& caFile);
    // Writes through TLS after handshake(), else as plain TCP bytes; false on failure.
    bool send(const std::string& bytes);
    // Everything the server sends until it closes, the step time-out passes without a
    // byte, or `limit` bytes came.
    std::string readAll(std::size_t limit = 1 << 20);
    // Waits for the server to end the connection; how long that took, or std::nullopt
    // when it was still open after the step time-out.
    std::optional<std::chrono::milliseconds> waitForClose();
    const std::string& error() const { return error_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

// The status code of an HTTP response's first line, 0 when there is none.
int statusOf(const std::string& response);

}  // namespace cloudd::testing

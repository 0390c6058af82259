#pragma once
// Test clients of a running cloudd: HTTPS requests (libcurl, the server's CA trusted,
// verification on) and the messaging login over a TLS WebSocket (Beast), both bounded
// in time and aimed at loopback only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cloudd::testing {

struct HttpResult {
    long status = 0;  // 0 when the request failed
    std::string body;
    std::string error;  // libcurl's reason when it failed
};

// GET when `postBody` is absent, else a form POST.
// `expectContinue` sends "Expect: 100-continue" and waits for the interim answer
// without a time-out of its own (the request's 15 s bound still holds).
// `sourceAddress`, when not empty, is the loopback address the request comes from
// (127.0.0.2 and so on: another peer to the server).
HttpResult httpsRequest(const std::string& url, const std::optional<std::filesystem::path>& caFile,
                        const std::optional<std::string>& postBody = std::nullopt,
                        bool expectContinue = false, const std::string& sourceAddress = {});

struct LoginVerdict {
    std::string text;  // the whole verdict
    bool accepted = false;
    int status = 0;
    std::string ssn;
    std::uint32_t poid = 0;
    std::string token;  // 32 hex digits
};
// Reads a verdict; accepted only with all five fields and a whole token.
LoginVerdict parseVerdict(const std::string& text);

// The challenge part of the server's first message (the text before its first '/').
std::string challengeOf(const std::string& firstMessage);
// The client's answer "{userid#gguid},{proof}" to `challenge`, the proof computed from
// the login's definition.
std::string challengeAnswer(const std::string& challenge, const std::string& userId,
                            const std::string& password, const std::string& gguid,
                            const std::vector<std::uint8_t>& certificate);

// A messaging connection to wss://127.0.0.1:port/ with the subprotocol "vant", driven
// by hand so that a test can also send what a well-behaved client never would (a
// proof made for another challenge). Every blocking step is bounded by the socket's
// 5 s time-outs. `sourceAddress` is the loopback address it connects from.
class MessagingClient {
  public:
    MessagingClient(std::uint16_t port, const std::filesystem::path& caFile,
                    const std::string& sourceAddress = "127.0.0.1");
    ~MessagingClient();
    MessagingClient(const MessagingClient&) = delete;
    MessagingClient& operator=(const MessagingClient&) = delete;

    // Challenge, proof from the user id, password and certificate, verdict. Throws when
    // the connection ends before the verdict.
    LoginVerdict login(const std::string& userId, const std::string& password,
                       const std::string& gguid, const std::vector<std::uint8_t>& certificate);
    // The next text message, or std::nullopt when the connection ended or 5 s passed.
    std::optional<std::string> readText();
    void writeText(const std::string& text);
    void sendBinary(const std::vector<std::uint8_t>& packet);
    // The next message, or std::nullopt when the connection ended or 5 s passed.
    std::optional<std::vector<std::uint8_t>> receive();
    // Subscribes and waits for the feedback (probes skipped): its result field, or
    // std::nullopt when none came.
    std::optional<std::uint32_t> subscribe(std::uint32_t channel);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Packets of the wire format, built from its definition.
std::vector<std::uint8_t> subscribePacket(std::uint32_t channel);
// Command 32 or 48 with the given text and a one-byte preamble.
std::vector<std::uint8_t> channelPacket(std::uint16_t command, std::uint32_t channel,
                                        const std::string& text);
struct ReceivedPacket {
    std::uint16_t command = 0;
    std::uint32_t channel = 0;
    std::string text;          // channel messages: the text after preamble and delay
    std::uint32_t result = 0;  // feedback: the result field
};
std::optional<ReceivedPacket> parsePacket(const std::vector<std::uint8_t>& bytes);

// Registers an account of game `gguid` through the web API (a refused registration
// fails the test), then logs it in with a fresh MessagingClient.
LoginVerdict registerAndLogin(std::uint16_t port, const std::filesystem::path& caFile,
                              const std::string& userId, const std::string& password,
                              const std::string& gguid,
                              const std::vector<std::uint8_t>& certificate);

// Logs in with a fresh MessagingClient and closes it again.
LoginVerdict messagingLogin(std::uint16_t port, const std::filesystem::path& caFile,
                            const std::string& userId, const std::string& password,
                            const std::string& gguid, const std::vector<std::uint8_t>& certificate,
                            const std::string& sourceAddress = "127.0.0.1");

}  // namespace cloudd::testing

#pragma once
// A hand-driven messaging connection to cloudd over TLS WebSocket, for tests that
// must send what a well-behaved client never would (a proof made for another
// challenge). Every blocking step is bounded by the socket's 5 s time-outs.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace integration {

class HubConnection {
  public:
    HubConnection(std::uint16_t port, const std::filesystem::path& caFile);
    ~HubConnection();
    HubConnection(const HubConnection&) = delete;
    HubConnection& operator=(const HubConnection&) = delete;

    // The next text message, or std::nullopt when the connection ended or 5 s passed.
    std::optional<std::string> readText();
    void writeText(const std::string& text);
    void sendBinary(const std::vector<std::uint8_t>& packet);
    std::optional<std::vector<std::uint8_t>> receive();

    // Subscribes and waits for the feedback (probes skipped): the result field, or
    // std::nullopt when none came.
    std::optional<std::uint32_t> subscribe(std::uint32_t channel);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The challenge part of the server's first message (the text before its first '/').
std::string challengeOf(const std::string& firstMessage);
// The client's answer "{userid#gguid},{proof}" to `challenge`.
std::string challengeAnswer(const std::string& challenge, const std::string& userId,
                            const std::string& password, const std::string& gguid,
                            const std::vector<std::uint8_t>& certificate);

struct Verdict {
    bool accepted = false;
    std::string ssn;
    std::string token;
    std::uint32_t poid = 0;
};
Verdict parseVerdict(const std::string& text);

}  // namespace integration

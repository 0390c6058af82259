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
HttpResult httpsRequest(const std::string& url, const std::optional<std::filesystem::path>& caFile,
                        const std::optional<std::string>& postBody = std::nullopt);

struct LoginVerdict {
    std::string text;  // the whole verdict
    bool accepted = false;
    int status = 0;
    std::string ssn;
    std::string token;  // 32 hex digits
};

// Logs in on wss://127.0.0.1:port/ with the subprotocol "vant" as the client does:
// challenge, proof from the user id, password and certificate, verdict.
LoginVerdict messagingLogin(std::uint16_t port, const std::filesystem::path& caFile,
                            const std::string& userId, const std::string& password,
                            const std::string& gguid, const std::vector<std::uint8_t>& certificate);

}  // namespace cloudd::testing

/*
 * Writes and judges the messages of the opening handshake for both ends. A server runs
 * checkUpgradeRequest first and then sends switchingProtocolsAnswer or, with the error it got,
 * refusal. A client makes a key, puts it into upgradeRequest and needs the same key again for
 * checkUpgradeAnswer. The two ends meet in acceptKeyFor: the server sends its result, the client
 * computes it again and compares. Nothing is kept between calls, so the caller has to hold on to
 * the key.
 */
#include "platform/net/websocket/detail/upgrade.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <boost/beast/http/rfc7230.hpp>
#include <stdexcept>

namespace platform::net::websocket::detail {

namespace http = boost::beast::http;

namespace {

// RFC 6455 fixes this text; both ends must append exactly it, or the accept values differ and the
// handshake fails.
constexpr std::string_view kKeyGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// A key is 16 bytes in base64.
constexpr std::size_t kKeyLength = 24;

// Every three bytes begun take four characters: 16 bytes give 4 * 6 = 24, 20 bytes give 4 * 7 =
// 28. EVP_EncodeBlock also writes a NUL behind the text, which lands on the string's own
// terminator and is not in the returned count.
std::string base64(const unsigned char* bytes, std::size_t count) {
    std::string text(4 * ((count + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes,
                                        static_cast<int>(count));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

// Compares whole list items without regard to case, so "keep-alive, Upgrade" holds "upgrade".
bool hasToken(std::string_view field, std::string_view token) {
    return http::token_list{field}.exists(token);
}

void appendHeaders(std::string& out, const Headers& headers) {
    for (const auto& [name, value] : headers) {
        out.append(name).append(": ").append(value).append("\r\n");
    }
}

}  // namespace

// Hashes the key's text as it was sent, not the 16 bytes it encodes; the 20-byte digest becomes 28
// characters.
std::string acceptKeyFor(std::string_view key) {
    std::string joined(key);
    joined += kKeyGuid;
    std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest.data());
    return base64(digest.data(), digest.size());
}

std::string newClientKey() {
    std::array<unsigned char, 16> bytes{};
    // Only a return of 1 means the array was filled; going on after a failure could encode the
    // zeros it starts with.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("no random bytes for a WebSocket key");
    }
    return base64(bytes.data(), bytes.size());
}

std::optional<UpgradeError> checkUpgradeRequest(const Request& request) {
    // version() is ten times the major number plus the minor, so 11 is HTTP/1.1. The first check
    // that fails names the error, even when later ones would fail too.
    if (request.version() < 11) {
        return UpgradeError::bad_http_version;
    }
    if (request.method() != http::verb::get) {
        return UpgradeError::bad_method;
    }
    if (request.find(http::field::host) == request.end()) {
        return UpgradeError::no_host;
    }
    const auto connection = request.find(http::field::connection);
    if (connection == request.end()) {
        return UpgradeError::no_connection;
    }
    if (!hasToken(connection->value(), "upgrade")) {
        return UpgradeError::no_connection_upgrade;
    }
    const auto upgrade = request.find(http::field::upgrade);
    if (upgrade == request.end()) {
        return UpgradeError::no_upgrade;
    }
    if (!hasToken(upgrade->value(), "websocket")) {
        return UpgradeError::no_upgrade_websocket;
    }
    const auto key = request.find(http::field::sec_websocket_key);
    if (key == request.end()) {
        return UpgradeError::no_sec_key;
    }
    if (key->value().size() != kKeyLength) {
        return UpgradeError::bad_sec_key;
    }
    const auto version = request.find(http::field::sec_websocket_version);
    if (version == request.end()) {
        return UpgradeError::no_sec_version;
    }
    // Checked last, so this error is reported only for a request that passed the other checks.
    if (version->value() != "13") {
        return UpgradeError::bad_sec_version;
    }
    return std::nullopt;
}

std::string switchingProtocolsAnswer(const Request& request, const Headers& headers) {
    std::string answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: ";
    answer += acceptKeyFor(request[http::field::sec_websocket_key]);
    answer += "\r\n";
    appendHeaders(answer, headers);
    // The blank line ends the HTTP part; what follows on the connection is WebSocket frames.
    answer += "\r\n";
    return answer;
}

Response refusal(const Request& request, UpgradeError error) {
    // A client that speaks another version of the protocol is told which one we speak.
    const bool otherVersion = error == UpgradeError::bad_sec_version;
    Response response(otherVersion ? http::status::upgrade_required : http::status::bad_request,
                      request.version());
    if (otherVersion) {
        response.set(http::field::sec_websocket_version, "13");
    }
    response.set(http::field::content_type, "text/plain");
    response.keep_alive(false);
    response.body() = boost::system::error_code(error).message() + "\n";
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    response.prepare_payload();
    return response;
}

std::string upgradeRequest(std::string_view host, std::string_view target, std::string_view key,
                           const Headers& headers) {
    std::string request = "GET ";
    request.append(target).append(" HTTP/1.1\r\nHost: ").append(host);
    request.append("\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ");
    request.append(key).append("\r\nSec-WebSocket-Version: 13\r\n");
    appendHeaders(request, headers);
    request += "\r\n";
    return request;
}

std::optional<UpgradeError> checkUpgradeAnswer(const Response& response, std::string_view key) {
    if (response.result() != http::status::switching_protocols) {
        return UpgradeError::upgrade_declined;
    }
    // operator[] gives an empty value for a missing field, so here, unlike in checkUpgradeRequest,
    // a missing header and a wrong one report the same error.
    if (!hasToken(response[http::field::upgrade], "websocket")) {
        return UpgradeError::no_upgrade_websocket;
    }
    if (!hasToken(response[http::field::connection], "upgrade")) {
        return UpgradeError::no_connection_upgrade;
    }
    const auto accept = response.find(http::field::sec_websocket_accept);
    if (accept == response.end()) {
        return UpgradeError::no_sec_accept;
    }
    // Compared exactly, because case matters in base64.
    if (accept->value() != acceptKeyFor(key)) {
        return UpgradeError::bad_sec_accept;
    }
    return std::nullopt;
}

}  // namespace platform::net::websocket::detail

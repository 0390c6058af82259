#include "tests/integration/hub_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <stdexcept>

#include "backend/codec/codec.h"
#include "backend/tests/https_client.h"
#include "platform/net/tls/ssl_context.h"

namespace integration {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

struct HubConnection::Impl {
    Impl(const std::filesystem::path& caFile)
        : tls(platform::net::tls::makeClientContext(caFile)), ws(ioc, tls) {}
    asio::io_context ioc;
    asio::ssl::context tls;
    // Holds references to both members above, so it must stay declared last: built after them and
    // destroyed before them.
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
};

HubConnection::HubConnection(std::uint16_t port, const std::filesystem::path& caFile)
    : impl_(std::make_unique<Impl>(caFile)) {
    auto& ws = impl_->ws;
    beast::get_lowest_layer(ws).socket().connect(
        asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    timeval limit{5, 0};
    const int fd = beast::get_lowest_layer(ws).socket().native_handle();
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::string reason;
    // The expected name has to be on the TLS handle before the handshake that checks the
    // certificate.
    if (!platform::net::tls::expectPeerName(ws.next_layer().native_handle(), "127.0.0.1", reason)) {
        throw std::runtime_error(reason);
    }
    ws.next_layer().handshake(asio::ssl::stream_base::client);
    // The decorator edits the upgrade request, so it must be set before the WebSocket handshake
    // sends it.
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
        request.set(beast::http::field::sec_websocket_protocol, "vant");
    }));
    ws.handshake("127.0.0.1:" + std::to_string(port), "/");
}

HubConnection::~HubConnection() {
    // The error code overload keeps a peer that has already gone from making the destructor throw.
    beast::error_code ignored;
    impl_->ws.close(websocket::close_code::normal, ignored);
}

std::optional<std::string> HubConnection::readText() {
    beast::flat_buffer buffer;
    beast::error_code ec;
    impl_->ws.read(buffer, ec);
    if (ec) {
        return std::nullopt;
    }
    return beast::buffers_to_string(buffer.data());
}

void HubConnection::writeText(const std::string& text) {
    // The message type stays set on the stream, so each write sets its own; otherwise text after a
    // binary packet would go out as binary.
    impl_->ws.text(true);
    impl_->ws.write(asio::buffer(text));
}

void HubConnection::sendBinary(const std::vector<std::uint8_t>& packet) {
    impl_->ws.binary(true);
    impl_->ws.write(asio::buffer(packet));
}

std::optional<std::vector<std::uint8_t>> HubConnection::receive() {
    beast::flat_buffer buffer;
    beast::error_code ec;
    impl_->ws.read(buffer, ec);
    if (ec) {
        return std::nullopt;
    }
    const auto data = buffer.data();
    const auto* begin = static_cast<const std::uint8_t*>(data.data());
    // Copied out because the buffer ends with this call.
    return std::vector<std::uint8_t>(begin, begin + data.size());
}

std::optional<std::uint32_t> HubConnection::subscribe(std::uint32_t channel) {
    sendBinary(cloudd::testing::subscribePacket(channel));
    // Other packets and unparsable messages are dropped, so a later receive() will not see them.
    // The cap ends the wait on a server that keeps sending other messages.
    for (int i = 0; i < 50; ++i) {
        auto bytes = receive();
        if (!bytes) {
            return std::nullopt;
        }
        auto packet = cloudd::testing::parsePacket(*bytes);
        if (packet && packet->command == 19 && packet->channel == channel) {
            return packet->result;
        }
    }
    return std::nullopt;
}

std::string challengeOf(const std::string& firstMessage) {
    // Without a '/', find gives npos and the whole message is returned.
    return firstMessage.substr(0, firstMessage.find('/'));
}

std::string challengeAnswer(const std::string& challenge, const std::string& userId,
                            const std::string& password, const std::string& gguid,
                            const std::vector<std::uint8_t>& certificate) {
    auto upper = [](std::string text) {
        for (char& c : text) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return text;
    };
    const std::string normalised = cloudd::codec::normaliseUserId(userId);
    // The letter case of each digest matters, since the next hash runs over its hex text: this one
    // stays lower case, p1 goes in upper case.
    const std::string h2 =
        cloudd::codec::sha256HexLower(cloudd::codec::sha256HexLower(normalised + password));
    const std::string p1 = upper(cloudd::codec::sha256HexLower("$" + challenge + "$" + h2));
    const std::string proof =
        upper(cloudd::codec::sha256HexLower(p1 + cloudd::codec::bytesToHexLower(certificate)));
    return "{" + normalised + "#" + gguid + "},{" + proof + "}";
}

Verdict parseVerdict(const std::string& text) {
    Verdict verdict;
    const std::string word = text.substr(0, text.find(' '));
    if (word.empty() || word[0] != '+') {
        return verdict;
    }
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Empty fields are kept, so positions hold: "+a/s1//42/T" gives "+a", "s1", "", "42", and the
    // push after the loop adds "T".
    for (std::size_t at; (at = word.find('/', start)) != std::string::npos; start = at + 1) {
        fields.push_back(word.substr(start, at - start));
    }
    fields.push_back(word.substr(start));
    // A short reply yields the default verdict, not accepted; the length check also guarantees a
    // full 32-character token.
    if (fields.size() < 5 || fields[4].size() < 32) {
        return verdict;
    }
    verdict.accepted = true;
    verdict.ssn = fields[1];
    verdict.poid = static_cast<std::uint32_t>(std::stoul(fields[3]));
    verdict.token = fields[4].substr(0, 32);
    return verdict;
}

}  // namespace integration

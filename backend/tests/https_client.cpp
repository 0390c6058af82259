/*
 * Gives tests two clients of a running server: single HTTPS requests through libcurl, and a
 * messaging connection over a TLS WebSocket through Beast. A login reads the server's first
 * message, cuts the challenge out of it, answers with a proof hashed from challenge, credentials
 * and certificate, and parses the verdict that comes back. It has to be the first exchange on its
 * connection, since the challenge stands in the first message. Text and binary messages share one
 * stream and one read path, and the binary packets are built and parsed here byte by byte. A
 * failed HTTPS request is reported in its result and a failed read as an empty optional, while
 * connecting and a login cut short throw.
 */
#include "backend/tests/https_client.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <memory>
#include <stdexcept>

#include "backend/codec/codec.h"
#include "backend/tests/webapi_fixture.h"
#include "platform/net/tls/ssl_context.h"

namespace cloudd::testing {

namespace {
// libcurl may call this several times for one body, and the data has no terminating zero, so the
// pieces are appended by length. Returning anything but the size received would make libcurl abort
// the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}
}  // namespace

// An HTTP error status is a normal result here: a 429 arrives in `status` with `error` empty.
// `error` is filled when the transfer itself fails.
HttpResult httpsRequest(const std::string& url, const std::optional<std::filesystem::path>& caFile,
                        const std::optional<std::string>& postBody, bool expectContinue,
                        const std::string& sourceAddress) {
    // libcurl's global set-up must come before the first handle; the static makes it run once,
    // even with several threads calling.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    HttpResult result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its time-outs, which would be a hazard in a process
    // with several threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 15000L);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
    // The "host!" prefix makes libcurl take the rest as an address or host name and not as the
    // name of a network interface.
    const std::string source = "host!" + sourceAddress;
    if (!sourceAddress.empty())
        curl_easy_setopt(curl.get(), CURLOPT_INTERFACE, source.c_str());
    if (caFile)
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile->c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &result.body);
    if (postBody) {
        // libcurl does not copy these bytes, so `postBody` must stay alive until the transfer is
        // over. The explicit size lets a body contain zero bytes.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, postBody->c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
    }
    // libcurl keeps a pointer to the list, so the list is owned out here and outlives
    // curl_easy_perform, not just the block that fills it.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        &curl_slist_free_all);
    if (expectContinue) {
        headers.reset(curl_slist_append(nullptr, "Expect: 100-continue"));
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
        // By default libcurl sends the body after about a second without an interim answer. 60 s
        // lies beyond the 15 s limit of the whole request, so a missing answer shows as a failed
        // request instead.
        curl_easy_setopt(curl.get(), CURLOPT_EXPECT_100_TIMEOUT_MS, 60000L);
    }
    CURLcode rc = curl_easy_perform(curl.get());
    if (rc != CURLE_OK) {
        result.error = curl_easy_strerror(rc);
        return result;
    }
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.status);
    return result;
}

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// The order of the members matters: `ws` is built on `ioc` and `tls`, so it must be declared after
// them, and it is then destroyed before them.
struct MessagingClient::Impl {
    Impl(std::uint16_t p, const std::filesystem::path& caFile)
        : port(p), tls(platform::net::tls::makeClientContext(caFile)), ws(ioc, tls) {}
    std::uint16_t port;
    asio::io_context ioc;
    asio::ssl::context tls;
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
};

// Connects in layers, TCP first, then TLS, then the WebSocket upgrade, each needing the one below.
// A failure at any layer throws, and since the object was not completed its destructor does not
// run.
MessagingClient::MessagingClient(std::uint16_t port, const std::filesystem::path& caFile,
                                 const std::string& sourceAddress)
    : impl_(std::make_unique<Impl>(port, caFile)) {
    auto& ws = impl_->ws;
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    auto& socket = beast::get_lowest_layer(ws).socket();
    // Opened by hand because the source address has to be bound before connecting. Port 0 lets the
    // system pick a free one.
    socket.open(asio::ip::tcp::v4());
    socket.bind({asio::ip::make_address(sourceAddress), 0});
    socket.connect(endpoint);
    // Bound every blocking step of this test client.
    timeval limit{5, 0};
    int fd = beast::get_lowest_layer(ws).socket().native_handle();
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::string reason;
    // Has to come before the handshake, so that the expected name is in place when the server's
    // certificate is checked.
    if (!platform::net::tls::expectPeerName(ws.next_layer().native_handle(), "127.0.0.1", reason)) {
        throw std::runtime_error(reason);
    }
    ws.next_layer().handshake(asio::ssl::stream_base::client);
    // The decorator edits the upgrade request while the handshake below builds it, so it must be
    // set first.
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
        request.set(beast::http::field::sec_websocket_protocol, "vant");
    }));
    // This overload throws when the server refuses the upgrade, so a refused peer ends in an
    // exception and not in a rejected verdict.
    ws.handshake("127.0.0.1:" + std::to_string(port), "/");
}

MessagingClient::~MessagingClient() {
    beast::error_code ignored;
    // The overload with an error code is needed because the server may have ended the connection
    // already, and an exception must not leave a destructor.
    impl_->ws.close(websocket::close_code::normal, ignored);
}

std::optional<std::string> MessagingClient::readText() {
    auto bytes = receive();
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

void MessagingClient::writeText(const std::string& text) {
    // The message type is a setting of the stream that stays until it is changed, so writeText and
    // sendBinary each set it before they write.
    impl_->ws.text(true);
    impl_->ws.write(asio::buffer(text));
}

void MessagingClient::sendBinary(const std::vector<std::uint8_t>& packet) {
    impl_->ws.binary(true);
    impl_->ws.write(asio::buffer(packet));
}

// One call yields one whole message, whatever its type. A regular close and a failed read both
// give std::nullopt, so callers cannot tell them apart.
std::optional<std::vector<std::uint8_t>> MessagingClient::receive() {
    beast::flat_buffer buffer;
    beast::error_code ec;
    impl_->ws.read(buffer, ec);
    if (ec)
        return std::nullopt;
    auto data = buffer.data();
    // A flat_buffer holds its content in one piece, which is what makes a plain pointer range over
    // it valid.
    const auto* begin = static_cast<const std::uint8_t*>(data.data());
    return std::vector<std::uint8_t>(begin, begin + data.size());
}

std::optional<std::uint32_t> MessagingClient::subscribe(std::uint32_t channel) {
    sendBinary(subscribePacket(channel));
    // Messages that are not the feedback for this channel are dropped, so a channel message that
    // arrives during the wait is lost to the caller. The limit of 50 ends the wait on a connection
    // that keeps sending other things.
    for (int i = 0; i < 50; ++i) {
        auto bytes = receive();
        if (!bytes)
            return std::nullopt;
        auto packet = parsePacket(*bytes);
        if (packet && packet->command == 19 && packet->channel == channel)
            return packet->result;
    }
    return std::nullopt;
}

LoginVerdict MessagingClient::login(const std::string& userId, const std::string& password,
                                    const std::string& gguid,
                                    const std::vector<std::uint8_t>& certificate) {
    const auto first = readText();
    if (!first)
        throw std::runtime_error("the messaging connection ended before the challenge");
    writeText(challengeAnswer(challengeOf(*first), userId, password, gguid, certificate));
    const auto answer = readText();
    if (!answer)
        throw std::runtime_error("the messaging connection ended before the verdict");
    // A refused login is no exception: it comes back with `accepted` false and the server's words
    // in `text`.
    return parseVerdict(*answer);
}

std::string challengeOf(const std::string& firstMessage) {
    // Without a '/' find gives npos and the whole message is the challenge; "abc/1" gives "abc".
    return firstMessage.substr(0, firstMessage.find('/'));
}

std::string challengeAnswer(const std::string& challenge, const std::string& userId,
                            const std::string& password, const std::string& gguid,
                            const std::vector<std::uint8_t>& certificate) {
    // Upper or lower case matters because the hex text itself is hashed again, so a change of case
    // changes the proof. The cast is there because toupper is undefined for negative char values.
    auto upper = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string normalised = codec::normaliseUserId(userId);
    // The inner hash goes into the outer one as 64 lower-case hex characters, not as raw bytes.
    const std::string h2 = codec::sha256HexLower(codec::sha256HexLower(normalised + password));
    // For the challenge "abc" the hashed text is "$abc$" followed by h2. This ties the proof to
    // one connection's challenge.
    const std::string p1 = upper(codec::sha256HexLower("$" + challenge + "$" + h2));
    const std::string proof =
        upper(codec::sha256HexLower(p1 + codec::bytesToHexLower(certificate)));
    return "{" + normalised + "#" + gguid + "},{" + proof + "}";
}

// For "+200/7/x/12/" followed by 32 hex digits and " ok", the word ends at the space and splits
// into five fields: status 200 (stoi takes the plus sign), ssn "7", a field that is ignored, poid
// 12 and the token. Anything that falls short returns early with just `text` set.
LoginVerdict parseVerdict(const std::string& text) {
    LoginVerdict verdict;
    verdict.text = text;
    const std::string word = text.substr(0, text.find(' '));
    if (word.empty() || word[0] != '+')
        return verdict;
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Empty fields are kept, so "a//b" gives three and the later ones hold their positions. The
    // text after the last '/' is added below the loop.
    for (std::size_t at; (at = word.find('/', start)) != std::string::npos; start = at + 1) {
        fields.push_back(word.substr(start, at - start));
    }
    fields.push_back(word.substr(start));
    if (fields.size() < 5 || fields[4].size() < 32)
        return verdict;
    verdict.accepted = true;
    verdict.status = std::stoi(fields[0]);
    verdict.ssn = fields[1];
    verdict.poid = static_cast<std::uint32_t>(std::stoul(fields[3]));
    verdict.token = fields[4].substr(0, 32);
    return verdict;
}

namespace {
// Low byte first, as in all numbers of these packets: 0x0102 becomes 02 01.
void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Does no range check: the caller must make sure that at + 4 does not exceed the size. Each byte
// is widened before its shift, because a plain int could overflow when the top byte moves up by
// 24.
std::uint32_t getU32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}
}  // namespace

std::vector<std::uint8_t> subscribePacket(std::uint32_t channel) {
    std::vector<std::uint8_t> out;
    // The length counts the whole packet including its own two bytes: 2 + 2 + 4 = 8. Channel 7
    // gives 08 00 10 00 07 00 00 00.
    putU16(out, 8);
    putU16(out, 16);
    putU32(out, channel);
    return out;
}

std::vector<std::uint8_t> channelPacket(std::uint16_t command, std::uint32_t channel,
                                        const std::string& text) {
    std::vector<std::uint8_t> out;
    // The terms are length and command, channel, preamble with its length byte, and delay; the
    // text "hi" gives 14. The field has 16 bits, so a text must not exceed 65523 bytes or the
    // length wraps.
    putU16(out, static_cast<std::uint16_t>(4 + 4 + 2 + 2 + text.size()));
    putU16(out, command);
    putU32(out, channel);
    out.push_back(1);    // preamble length
    out.push_back('p');  // preamble
    putU16(out, 0);      // delay
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Goes by the size of the message and does not read the length field in the first two bytes. A
// packet too short for a field still parses, with that field left at its default.
std::optional<ReceivedPacket> parsePacket(const std::vector<std::uint8_t>& b) {
    if (b.size() < 4)
        return std::nullopt;
    ReceivedPacket p;
    p.command = static_cast<std::uint16_t>(b[2] | b[3] << 8);
    if ((p.command == 19 || p.command == 32) && b.size() >= 8)
        p.channel = getU32(b, 4);
    if (p.command == 19 && b.size() >= 12)
        p.result = getU32(b, 8);
    if (p.command == 32 && b.size() >= 9) {
        std::size_t n = b[8];
        // Skips the 9 bytes up to the preamble, the n bytes of it and the 2 of the delay. With the
        // one-byte preamble of channelPacket the text starts at 12; if that lies past the end, the
        // text stays empty.
        std::size_t textAt = 9 + n + 2;
        if (textAt <= b.size())
            p.text.assign(b.begin() + static_cast<long>(textAt), b.end());
    }
    return p;
}

LoginVerdict registerAndLogin(std::uint16_t port, const std::filesystem::path& caFile,
                              const std::string& userId, const std::string& password,
                              const std::string& gguid,
                              const std::vector<std::uint8_t>& certificate) {
    // The password is percent-encoded but the user id goes in as it is, so it must hold no
    // characters with a meaning in a URL.
    const auto reg =
        httpsRequest("https://127.0.0.1:" + std::to_string(port) +
                         "/gameservice/004-playerregister?gguid=" + gguid +
                         "&gamecode=" + codec::gameCode(gguid, certificate) + "&userid=" + userId +
                         "&password=" + codec::percentEncode(password) + "&email=",
                     caFile);
    // EXPECT and not ASSERT, since ASSERT needs a void function; after a failed registration the
    // login is still tried.
    EXPECT_EQ(reg.status, 200) << reg.error;
    EXPECT_EQ(errorOf(reg.body), 0) << reg.body;
    return messagingLogin(port, caFile, userId, password, gguid, certificate);
}

LoginVerdict messagingLogin(std::uint16_t port, const std::filesystem::path& caFile,
                            const std::string& userId, const std::string& password,
                            const std::string& gguid, const std::vector<std::uint8_t>& certificate,
                            const std::string& sourceAddress) {
    // The client lives for this call alone, and its destructor closes the connection on return.
    MessagingClient client(port, caFile, sourceAddress);
    return client.login(userId, password, gguid, certificate);
}

}  // namespace cloudd::testing

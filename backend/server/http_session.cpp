/*
 * Drives one connection as a chain of asynchronous steps, each completion handler starting the
 * next. After the handshake, readRequest() sets up a new parser, readHead() gathers bytes up to
 * the blank line, onHead() checks and parses them, readBody() fetches the rest, and serve() calls
 * the API or gives the stream to the hub; onWrite() then returns to readRequest(). Errors worth an
 * answer go through refuse(), others through closeAfterFailure(). Pending handlers hold a shared
 * pointer, which keeps the session alive. The flags stopping_, writing_ and handedOver_ decide
 * whether the socket may be closed.
 */
#include "backend/server/http_session.h"

#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <vector>

#include "platform/log/log.h"

namespace cloudd::server {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// After a refusal, what the client still sends is read and dropped for this long, or
// up to this much, before the socket closes.
constexpr auto kDrainTime = std::chrono::seconds(1);
// Equals sixteen full reads of drainSome()'s 4096-byte scratch array.
constexpr std::size_t kDrainBytes = 64 * 1024;
// A request head is read in steps of at most this many bytes.
constexpr std::size_t kHeadReadStep = 1024;

// The peer ended the connection the ordinary way (or its own way): no fault of ours.
bool peerWentAway(const beast::error_code& ec) {
    // operation_aborted is also what pending operations report after our own close(), so an
    // ordinary shutdown logs no warning.
    return ec == http::error::end_of_stream || ec == boost::asio::error::eof ||
           ec == boost::asio::ssl::error::stream_truncated ||
           ec == boost::asio::error::connection_reset || ec == boost::asio::error::broken_pipe ||
           ec == boost::asio::error::operation_aborted;
}

// The parser found fault with what the client sent (rather than the client leaving).
bool malformed(const beast::error_code& ec) {
    // bad_chunk only serves to get at Beast's HTTP error category; socket and TLS errors have
    // other categories and are not the parser's findings.
    if (!ec || ec.category() != beast::error_code(http::error::bad_chunk).category())
        return false;
    // These three share the category but mean that the bytes ended too early, so there may be
    // nobody left to answer.
    return ec != http::error::end_of_stream && ec != http::error::partial_message &&
           ec != http::error::short_read;
}

// A field line that starts with a space or a tab continues the one before (obsolete
// line folding); proxies disagree on it, so it is refused rather than unfolded.
bool foldsLines(std::string_view head) {
    // Looks at the byte after each newline: "A: 1\r\n b" is caught at the space before "b". The
    // bound on at + 1 keeps the head's final newline from being read past.
    for (std::size_t at = head.find('\n'); at != std::string_view::npos && at + 1 < head.size();
         at = head.find('\n', at + 1)) {
        if (head[at + 1] == ' ' || head[at + 1] == '\t') {
            return true;
        }
    }
    return false;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Only a single "chunked" is understood. Anything else would leave the body's length
// to a guess, and a proxy in front may guess differently (request smuggling).
std::optional<std::pair<http::status, std::string>> transferCodingProblem(
    const http::request_header<>& header) {
    // Codings are collected across all Transfer-Encoding fields, since a sender may split the list
    // over several lines; two fields "gzip" and "chunked" count like "gzip, chunked".
    std::vector<std::string_view> codings;
    bool present = false;
    for (const auto& field : header) {
        if (field.name() != http::field::transfer_encoding) {
            continue;
        }
        present = true;
        std::string_view value = field.value();
        // For "gzip, chunked" the first pass takes 0 to 4 and the second 5 to 13, the end; start
        // then becomes 14 and the loop stops. Empty elements, as in "chunked,,", are skipped.
        for (std::size_t start = 0; start <= value.size();) {
            const std::size_t comma = std::min(value.find(',', start), value.size());
            if (const std::string_view coding = trimmed(value.substr(start, comma - start));
                !coding.empty()) {
                codings.push_back(coding);
            }
            start = comma + 1;
        }
    }
    if (!present) {
        return std::nullopt;
    }
    auto isChunked = [](std::string_view coding) { return beast::iequals(coding, "chunked"); };
    const auto chunkedCount = std::count_if(codings.begin(), codings.end(), isChunked);
    // A field with an empty value lands here too, as do "chunked, gzip" and "chunked, chunked".
    // The codings.empty() test must come first, because back() on an empty vector is undefined.
    if (codings.empty() || !isChunked(codings.back()) || chunkedCount > 1) {
        return std::make_pair(http::status::bad_request,
                              std::string("the body's length is not given by a final chunked"));
    }
    // The list ends in its only chunked here, so the framing is clear but another coding, as in
    // "gzip, chunked", would have to be undone: 501 rather than 400.
    if (codings.size() > 1) {
        return std::make_pair(http::status::not_implemented,
                              std::string("no transfer coding but chunked is understood"));
    }
    return std::nullopt;
}

}  // namespace

// peer_ refers to a string inside the connection context, so connection_ must be initialised
// before it and held as long as the session. The member is read, not the parameter, which has been
// moved from.
HttpSession::HttpSession(boost::asio::ip::tcp::socket socket,
                         std::shared_ptr<const ConnectionContext> connection,
                         boost::asio::ssl::context& tls, HttpShared& shared)
    : stream_(std::move(socket), tls),
      connection_(std::move(connection)),
      shared_(shared),
      peer_(connection_->peerText) {}

HttpSession::~HttpSession() {
    // Harmless after a hand-over, where serve() has removed the entry already; sessions that end
    // otherwise are removed only here.
    shared_.tracker.remove(this);
    if (!handedOver_)
        platform::log::info("connection {} closed", peer_);
}

// Needs a shared_ptr owner already, since it uses weak_from_this() and shared_from_this(); it
// cannot be called from the constructor.
void HttpSession::run() {
    platform::log::info("connection {} accepted", peer_);
    std::weak_ptr<HttpSession> weak = weak_from_this();
    auto executor = stream_.get_executor();
    // The tracker gets a weak pointer, so it does not keep a finished session alive. The executor
    // is copied so that the callback can post without touching the session, and stop() then runs
    // among the session's own handlers.
    shared_.tracker.add(this, [weak, executor] {
        boost::asio::post(executor, [weak] {
            if (auto self = weak.lock())
                self->stop();
        });
    });
    stream_.expiresAfter(shared_.timeouts.handshake);
    stream_.asyncHandshake(
        platform::net::tls::TlsSocket::Role::server,
        [self = shared_from_this()](beast::error_code ec) { self->onHandshake(ec); });
}

void HttpSession::stop() {
    stopping_ = true;
    // While a reply or refusal is being written, closing would cut it off; the write's completion
    // handler ends the connection instead.
    if (!writing_ && !handedOver_)
        close();
}

void HttpSession::onHandshake(beast::error_code ec) {
    if (ec)
        return closeAfterFailure("TLS handshake", ec);
    readRequest();
}

void HttpSession::readRequest() {
    if (stopping_)
        return close();
    // Bytes left over belong to a request the client sent ahead of its turn (pipelining) and must
    // be kept; readHead() looks at them before reading more.
    if (buffer_.size() == 0)
        buffer_.shrink_to_fit();  // no buffer is kept while idle
    // A parser handles one message only, so each request gets a new one, and the limits have to be
    // set again.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxHead));
    parser_->body_limit(kMaxBody);
    scanned_ = 0;
    headStarted_ = false;
    stream_.expiresAfter(firstRequest_ ? shared_.timeouts.request : shared_.timeouts.idle);
    readHead();
}

// The head is gathered here rather than by the parser, so that its raw lines can be
// checked for folding before the parser joins them.
void HttpSession::readHead() {
    const std::string_view buffered(static_cast<const char*>(buffer_.data().data()),
                                    buffer_.size());
    // The search steps back three bytes because the four-byte end mark may be split between reads:
    // if 100 bytes were searched and the last three were "\r\n\r", it resumes at 97 and finds the
    // mark once "\n" arrives.
    const std::size_t end = buffered.find("\r\n\r\n", scanned_ < 3 ? 0 : scanned_ - 3);
    if (end != std::string_view::npos && end + 4 <= kMaxHead)
        return onHead(end + 4);
    // Stopping at the limit also keeps kMaxHead - buffer_.size() above zero in readHeadBytes(), so
    // that a read always has room.
    if (buffered.size() >= kMaxHead)
        return refuse(http::status::request_header_fields_too_large, "request head too large");
    scanned_ = buffered.size();
    if (!buffered.empty() && !headStarted_) {
        // A head that has begun must come whole soon: a peer dribbling it byte by byte
        // would hold the connection for ever. (The first one's time runs from the
        // handshake already.)
        headStarted_ = true;
        // Set once per head, not on each read; otherwise every dribbled byte would renew the
        // deadline.
        if (!firstRequest_)
            stream_.expiresAfter(shared_.timeouts.request);
    }
    if (!buffered.empty())
        return readHeadBytes();
    // An idle connection holds no buffer: it is set aside once the client sends.
    stream_.asyncWaitReadable([self = shared_from_this()](beast::error_code ec) {
        if (ec)
            return self->closeAfterFailure("reading a request", ec);
        self->readHeadBytes();
    });
}

void HttpSession::readHeadBytes() {
    // Small steps: a head that has begun does not take a head-sized buffer at once.
    stream_.async_read_some(buffer_.prepare(std::min(kHeadReadStep, kMaxHead - buffer_.size())),
                            [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                                self->onHeadBytes(ec, bytes);
                            });
}

void HttpSession::onHeadBytes(beast::error_code ec, std::size_t bytes) {
    if (ec)
        return closeAfterFailure("reading a request", ec);
    // Makes the bytes read part of the buffer's readable area; readHead() would not see them
    // before that.
    buffer_.commit(bytes);
    readHead();
}

void HttpSession::onHead(std::size_t headSize) {
    const std::string_view head(static_cast<const char*>(buffer_.data().data()), headSize);
    // Must run before put(), which joins folded lines and leaves no trace of them.
    if (foldsLines(head))
        return refuse(http::status::bad_request, "obsolete line folding");
    beast::error_code ec;
    // Only the head is offered, so body bytes already received stay in the buffer for readBody().
    // A Content-Length above the limit shows up here as body_limit, before any of the body is
    // read.
    const std::size_t used = parser_->put(boost::asio::buffer(head.data(), head.size()), ec);
    if (ec == http::error::body_limit)
        return refuse(http::status::payload_too_large, "request body too large");
    if (ec == http::error::header_limit)
        return refuse(http::status::request_header_fields_too_large, "request head too large");
    if (ec || !parser_->is_header_done())
        return refuse(http::status::bad_request, "malformed request: " + ec.message());
    // Only after put(), because `head` is a view into this buffer.
    buffer_.consume(used);
    if (auto problem = transferCodingProblem(parser_->get().base()))
        return refuse(problem->first, problem->second);
    firstRequest_ = false;
    // The head's short deadline ends here; the body gets the idle time as a whole.
    stream_.expiresAfter(shared_.timeouts.idle);
    // A client that asks first (libcurl does for larger form bodies) would otherwise
    // wait for its own time-out before sending the body.
    if (!parser_->is_done() &&
        beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
        // Held by a shared pointer because the write refers to the message until it completes; the
        // body is read only after that.
        auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                          parser_->get().version());
        http::async_write(stream_, *interim,
                          [self = shared_from_this(), interim](beast::error_code e, std::size_t) {
                              if (e)
                                  return self->closeAfterFailure("writing an interim answer", e);
                              self->readBody();
                          });
        return;
    }
    readBody();
}

void HttpSession::readBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                         self->onRead(ec, bytes);
                     });
}

void HttpSession::onRead(beast::error_code ec, std::size_t) {
    // Tested before malformed(), which would accept this error too and turn the 413 into a 400. A
    // chunked body has no length up front, so its size can only be found too large here.
    if (ec == http::error::body_limit)
        return refuse(http::status::payload_too_large, "request body too large");
    if (malformed(ec))
        return refuse(http::status::bad_request, "malformed request body: " + ec.message());
    if (ec)
        return closeAfterFailure("reading a request body", ec);
    serve(parser_->release());
}

void HttpSession::serve(http::request<http::string_body> request) {
    if (beast::websocket::is_upgrade(request)) {
        if (!hub::Hub::wantsRequest(request) || stopping_) {
            platform::log::info("http {} refused an upgrade", peer_);
            return close();
        }
        // Checked before the stream is moved, while the session can still write the 429.
        if (const auto wait = shared_.logins.peerWait(connection_.get()); wait.count() > 0)
            return refuse(http::status::too_many_requests, "too many failed logins", wait);
        platform::log::info("connection {} handed to the messaging hub", peer_);
        // From here on close() and stop() leave the socket alone and the destructor logs no
        // closing, as the stream belongs to the hub.
        handedOver_ = true;
        shared_.tracker.remove(this);
        // Clears the deadline set for the body, which would otherwise go along with the stream.
        stream_.expiresNever();
        shared_.hub.accept(std::move(stream_), std::move(request));
        return;
    }

    if (webapi::WebApi::createsAccount(request.target()) && connection_->peerLimited) {
        const auto now = BackoffTable::Clock::now();
        // The key is made from the address without the port, unlike peer_, so reconnecting from
        // another port does not start a new count.
        const std::string& key = connection_->peer.text();
        if (const auto wait = shared_.accountCreations.waitFor(key, now); wait.count() > 0)
            return refuse(http::status::too_many_requests, "too many new accounts", wait);
        // Each request let through counts as a strike before the API sees it, whether or not an
        // account comes of it. Requests refused above add none.
        const BackoffTable::Strike strike = shared_.accountCreations.strike(key, now);
        if (strike.delay.count() > 0) {
            platform::log::warning("http {}: {} account requests; the next waits {:.1f} s", key,
                                   strike.strikes,
                                   static_cast<double>(strike.delay.count()) / 1000);
        }
    }

    auto started = std::chrono::steady_clock::now();
    std::string method(request.method_string());
    // A synchronous call: this thread runs no other handler meanwhile, so a posted stop() waits
    // until the reply's write has begun.
    webapi::ApiReply reply = shared_.api.handle(method, request.target(), request.body());
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    // The target's query may carry a password or session keys: only the endpoint's
    // name is logged.
    platform::log::info("http {} {} {} -> {} ({:.1f} ms)", peer_, method.substr(0, 8),
                        reply.endpoint,
                        reply.error == 0 ? std::string("ok") : "err " + std::to_string(reply.error),
                        static_cast<double>(elapsed.count()) / 1000.0);

    bool keepAlive = request.keep_alive() && !stopping_;
    // The response is a member because async_write refers to it until onWrite(); one request at a
    // time means that one is enough.
    response_ = {};
    response_.version(request.version());
    response_.result(http::status::ok);
    response_.set(http::field::content_type, "text/xml; charset=utf-8");
    response_.set(http::field::cache_control, "no-store");
    response_.keep_alive(keepAlive);
    response_.body() = std::move(reply.body);
    response_.prepare_payload();
    writing_ = true;
    stream_.expiresAfter(shared_.timeouts.write);
    http::async_write(stream_, response_,
                      [self = shared_from_this(), keepAlive](beast::error_code e, std::size_t n) {
                          self->onWrite(keepAlive, e, n);
                      });
}

void HttpSession::onWrite(bool keepAlive, beast::error_code ec, std::size_t) {
    writing_ = false;
    if (ec)
        return closeAfterFailure("writing a reply", ec);
    // stopping_ is tested again because stop() may have come during the write, after the client
    // was promised keep-alive.
    if (!keepAlive || stopping_)
        return close();
    readRequest();
}

void HttpSession::refuse(http::status status, const std::string& reason,
                         std::chrono::milliseconds retryAfter) {
    platform::log::info("http {} refused ({}): {}", peer_, static_cast<unsigned>(status), reason);
    response_ = {};
    // Fixed at HTTP/1.1, since a refusal can come before any version has been parsed.
    response_.version(11);
    response_.result(status);
    response_.set(http::field::content_type, "text/plain; charset=utf-8");
    response_.set(http::field::cache_control, "no-store");
    if (retryAfter.count() > 0) {
        // Rounded up so that a client obeying it does not return too early: 1200 ms becomes 2,
        // where truncation would give 1.
        response_.set(http::field::retry_after,
                      std::to_string(std::chrono::ceil<std::chrono::seconds>(retryAfter).count()));
    }
    response_.keep_alive(false);
    response_.body() = reason + "\n";
    response_.prepare_payload();
    writing_ = true;
    stream_.expiresAfter(shared_.timeouts.write);
    http::async_write(stream_, response_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          self->writing_ = false;
                          if (ec)
                              return self->closeAfterFailure("writing a refusal", ec);
                          self->drainThenClose();
                      });
}

void HttpSession::drainThenClose() {
    beast::error_code ignored;
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.expiresAfter(kDrainTime);
    drainSome(std::make_shared<std::array<char, 4096>>(), 0);
}

void HttpSession::drainSome(std::shared_ptr<std::array<char, 4096>> scratch, std::size_t drained) {
    // Raw bytes: nothing more is read through TLS.
    stream_.socket().async_read_some(
        boost::asio::buffer(*scratch),
        [self = shared_from_this(), scratch, drained](beast::error_code ec, std::size_t n) {
            // The total is passed along from read to read, so many small pieces reach the cap just
            // as a few large ones do.
            if (ec || drained + n >= kDrainBytes)
                return self->close();
            self->drainSome(scratch, drained + n);
        });
}

void HttpSession::closeAfterFailure(const char* step, beast::error_code ec) {
    // Timeouts are routine and logged as information, a departed peer is not mentioned here, and
    // only the remaining errors are warnings.
    if (ec == beast::error::timeout) {
        platform::log::info("connection {}: {} timed out", peer_, step);
    } else if (!peerWentAway(ec)) {
        platform::log::warning("connection {}: {} failed: {}", peer_, step, ec.message());
    }
    close();
}

void HttpSession::close() {
    if (handedOver_)
        return;
    // May run twice, as operations aborted by the first call come back through
    // closeAfterFailure(); errors on a socket already shut are therefore ignored.
    beast::error_code ignored;
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.close();
}

}  // namespace cloudd::server

#pragma once
// TLS over a TCP socket for both ends, holding no buffer of its own while idle. OpenSSL
// reads straight from the socket into its record buffer; what it writes waits in an
// output buffer only until the socket takes it (buffers come from a small per-thread
// pool). OpenSSL's record buffers are handed back once the connection has been quiet
// for a short while, and kept while it is busy, so that a busy connection does not
// allocate them anew for every message.
//
// Threads: call every method on the socket's executor (a strand when its io_context runs
// on several threads); handlers run there too. At most one read and one write,
// handshake or shutdown in flight, as with any stream.
// Lifetime: pending steps keep the state they need; destroying the object closes the
// socket, and pending steps then complete with an error.
//
// Writes leave at once unless held (hold()): then they gather and leave together at
// asyncFlush(), as one socket write.

#include <openssl/ssl.h>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_allocator.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/recycling_allocator.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace platform::net::tls {

class TlsSocket {
  public:
    using executor_type = boost::asio::any_io_executor;
    using Handler = boost::asio::any_completion_handler<void(boost::system::error_code)>;
    using SizeHandler =
        boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;
    enum class Role { client, server };

    // Over an accepted or connected socket; runs on the socket's executor. `context`
    // must outlive this object.
    TlsSocket(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& context);
    // A client's, not connected yet, whose steps run on `executor`.
    TlsSocket(const executor_type& executor, boost::asio::ssl::context& context);
    ~TlsSocket();
    TlsSocket(TlsSocket&&) noexcept;
    TlsSocket& operator=(TlsSocket&&) noexcept;

    executor_type get_executor() noexcept;
    boost::asio::ip::tcp::socket& socket();
    // The connection's OpenSSL handle (peer name checks). Owned by this object.
    SSL* native_handle();
    // The last read of the socket took all it held then (more may have come since);
    // false before the socket was first read.
    bool inputDrained() const;

    // Time limit of the pending and next steps: when it passes the socket is closed and
    // they fail with beast's error::timeout.
    void expiresAfter(std::chrono::steady_clock::duration limit);
    void expiresNever();

    // Connects to the first of `endpoints` that answers.
    void asyncConnect(std::vector<boost::asio::ip::tcp::endpoint> endpoints, Handler handler);
    void asyncHandshake(Role role, Handler handler);
    // Sends close_notify and waits for the peer's.
    void asyncShutdown(Handler handler);
    // Closes the socket at once: every pending step completes with an error.
    void close();

    // Writes from here on gather until asyncFlush, which sends them and releases the hold.
    void hold();
    void asyncFlush(Handler handler);

    // Completes once there is input to read (or the stream ended or failed) without
    // taking any of it: a reader can wait this way before it sets aside a buffer. One at
    // a time; a read may be in flight beside it.
    void asyncWaitReadable(Handler handler);

    // Reads into `target`, on the calling thread, what can be read without waiting: the
    // bytes, or the read's failure, or `wouldBlock` when nothing can be read until more
    // input comes (asyncWaitReadable waits for it). Not beside a pending read.
    struct ReadNow {
        boost::system::error_code error;
        std::size_t bytes = 0;
        bool wouldBlock = false;
    };
    ReadNow readSomeNow(boost::asio::mutable_buffer target);

    // Reads into the first non-empty buffer.
    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [this](auto handler, const Buffers& target) {
                boost::asio::mutable_buffer first;
                for (auto it = boost::asio::buffer_sequence_begin(target);
                     it != boost::asio::buffer_sequence_end(target); ++it) {
                    first = *it;
                    if (first.size() > 0) {
                        break;
                    }
                }
                readSome(first, erase(std::move(handler)));
            },
            token, buffers);
    }

    // Leading pieces up to one TLS record go out as one record.
    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [this](auto handler, const Buffers& source) {
                std::vector<boost::asio::const_buffer>& pieces = scratchPieces();
                pieces.clear();
                for (auto it = boost::asio::buffer_sequence_begin(source);
                     it != boost::asio::buffer_sequence_end(source); ++it) {
                    pieces.push_back(*it);
                }
                writeSome(pieces, erase(std::move(handler)));
            },
            token, buffers);
    }

    friend void beast_close_socket(TlsSocket& socket) { socket.close(); }

  private:
    // Keeps the erased handler's memory with Asio's per-thread recycling allocator.
    template <class Step>
    static SizeHandler erase(Step step) {
        return SizeHandler(
            boost::asio::bind_allocator(boost::asio::recycling_allocator<void>(), std::move(step)));
    }
    static std::vector<boost::asio::const_buffer>& scratchPieces();
    void readSome(boost::asio::mutable_buffer target, SizeHandler handler);
    void writeSome(const std::vector<boost::asio::const_buffer>& pieces, SizeHandler handler);

    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::net::tls

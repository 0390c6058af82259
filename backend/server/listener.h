#pragma once
// Accepts TCP connections on one endpoint, admits each under the connection caps and
// gives it to the next io_context in turn, where its HttpSession runs. A connection
// over a cap, or one that arrives while the process is out of descriptors, is accepted
// and closed at once, so the backlog keeps moving and everyone else is served.
// Handlers run on the acceptor's io_context.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "backend/server/connection_gate.h"
#include "backend/server/http_session.h"

namespace cloudd::server {

class Listener : public std::enable_shared_from_this<Listener> {
  public:
    // Binds and listens at once; throws std::runtime_error naming the address when it
    // cannot.
    static boost::asio::ip::tcp::acceptor bind(boost::asio::io_context& context,
                                               const boost::asio::ip::tcp::endpoint& endpoint);

    // `acceptor` is bound and listening (see bind()); `gate` outlives the listener.
    Listener(boost::asio::ip::tcp::acceptor acceptor, std::vector<boost::asio::io_context*> workers,
             boost::asio::ssl::context& tls, HttpShared& shared, ConnectionGate& gate);
    ~Listener();

    boost::asio::ip::tcp::endpoint endpoint() const;
    void start();
    // Closes the acceptor; any thread.
    void stop();

  private:
    void accept();
    void onAccept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
    void admit(boost::asio::ip::tcp::socket socket, boost::asio::io_context& worker);
    // Out of descriptors: takes the waiting connection with the reserve descriptor and
    // closes it; true when one was taken (more may be waiting).
    bool refuseWithReserve();
    void acceptAfter(std::chrono::milliseconds pause);
    void noteRefusal(ConnectionGate::Refusal why, const std::string& peer);

    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    std::vector<boost::asio::io_context*> workers_;
    std::size_t next_ = 0;
    boost::asio::io_context* accepting_ = nullptr;  // the worker of the accept in flight
    boost::asio::ssl::context& tls_;
    HttpShared& shared_;
    ConnectionGate& gate_;
    int reserve_ = -1;  // a spare descriptor, given up to take a connection when out of them

    // Refusals are logged the first time and then once per interval, with the counts.
    std::chrono::steady_clock::time_point lastRefusalLog_{};
    std::uint64_t refusedTotal_ = 0;
    std::uint64_t refusedPerPeer_ = 0;
    std::uint64_t refusedDescriptors_ = 0;
};

}  // namespace cloudd::server

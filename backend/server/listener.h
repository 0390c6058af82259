#pragma once
// Accepts TCP connections on one endpoint and gives each to the next io_context in
// turn, where its HttpSession runs. Handlers run on the acceptor's io_context.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <vector>

#include "backend/server/http_session.h"

namespace cloudd::server {

class Listener : public std::enable_shared_from_this<Listener> {
  public:
    // Binds and listens at once; throws boost::system::system_error when it cannot.
    static boost::asio::ip::tcp::acceptor bind(boost::asio::io_context& context,
                                               const boost::asio::ip::tcp::endpoint& endpoint);

    // `acceptor` is bound and listening (see bind()).
    Listener(boost::asio::ip::tcp::acceptor acceptor, std::vector<boost::asio::io_context*> workers,
             boost::asio::ssl::context& tls, HttpShared& shared);

    boost::asio::ip::tcp::endpoint endpoint() const;
    void start();
    // Closes the acceptor; any thread.
    void stop();

  private:
    void accept();
    void onAccept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);

    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    std::vector<boost::asio::io_context*> workers_;
    std::size_t next_ = 0;
    boost::asio::ssl::context& tls_;
    HttpShared& shared_;
};

}  // namespace cloudd::server

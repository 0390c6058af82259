#pragma once
// The baseline of the hub benchmark: a bare WSS echo server on 127.0.0.1 on the same TLS
// WebSocket stream, TLS set-up, subprotocol and thread count as the hub's listener, so
// the ratio shows what the hub's own work costs. Each connection reads a message, writes
// it back, and reads the next.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tls/certificate_authority.h"

namespace cloudd::hub::bench {

class EchoServer {
  public:
    explicit EchoServer(int threads);
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    unsigned short port() const { return port_; }
    std::string caPem() const { return ca_.certificatePem(); }

  private:
    void acceptNext();

    boost::asio::io_context io_;
    platform::net::tls::CertificateAuthority ca_;
    boost::asio::ssl::context tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::vector<std::thread> threads_;
    unsigned short port_ = 0;
};

}  // namespace cloudd::hub::bench

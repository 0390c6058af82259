#pragma once
// Asio SSL contexts for the clients and servers of this project. A context may be
// shared by many streams; make it once, before the streams that use it.

#include <boost/asio/ssl/context.hpp>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/net/tls/certificate_authority.h"
#include "platform/net/tls/trust.h"

namespace platform::net::tls {

// A client context trusting the system store plus `extraCa`, verifying the peer.
// Throws TlsError when the extra CA file cannot be loaded.
boost::asio::ssl::context makeClientContext(
    const std::optional<std::filesystem::path>& extraCa = extraCaFile());

// A server context presenting a certificate and key read from PEM files.
boost::asio::ssl::context makeServerContext(const std::filesystem::path& certificateFile,
                                            const std::filesystem::path& privateKeyFile);
// The same from PEM text held in memory (tests, throwaway servers).
boost::asio::ssl::context makeServerContext(const CertificateAndKey& identity);

// Prepares one client connection: the server name sent in the handshake (for DNS
// names) and the name or address the peer's certificate must carry. Call before the
// handshake. Returns false (with the reason in `error`) when OpenSSL refuses.
bool expectPeerName(SSL* connection, const std::string& host, std::string& error);

}  // namespace platform::net::tls

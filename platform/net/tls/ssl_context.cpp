/*
 * Sets up TLS in two stages: contexts that hold trust or identity, then the expected peer name on
 * each client connection. Both server variants end in the one that takes PEM text, which checks
 * that key and certificate belong together before a stream can use them. Setup errors of a context
 * throw TlsError, while the per-connection step reports through its return value.
 */
#include "platform/net/tls/ssl_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>

namespace platform::net::tls {

namespace ssl = boost::asio::ssl;

ssl::context makeClientContext(const std::optional<std::filesystem::path>& extraCa) {
    ssl::context context(ssl::context::tls_client);
    // A non-empty text is the reason for a failure; an empty one means the trust settings were
    // applied.
    std::string error = applyClientTrust(context.native_handle(), extraCa);
    if (!error.empty()) {
        throw TlsError(error);
    }
    return context;
}

namespace {

ssl::context serverContextBase() {
    ssl::context context(ssl::context::tls_server);
    // Switching off everything up to TLS 1.1 leaves TLS 1.2 and newer.
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                        ssl::context::single_dh_use);
    return context;
}

}  // namespace

ssl::context makeServerContext(const std::filesystem::path& certificateFile,
                               const std::filesystem::path& privateKeyFile) {
    return makeServerContext(
        CertificateAndKey{readTextFile(certificateFile), readTextFile(privateKeyFile)});
}

ssl::context makeServerContext(const CertificateAndKey& identity) {
    ssl::context context = serverContextBase();
    boost::system::error_code error;
    // The first certificate in the text is the server's own; others after it would be sent as its
    // chain.
    context.use_certificate_chain(boost::asio::buffer(identity.certificatePem), error);
    if (error) {
        throw TlsError("loading the server certificate: " + error.message());
    }
    context.use_private_key(boost::asio::buffer(identity.privateKeyPem), ssl::context::pem, error);
    if (error) {
        throw TlsError("loading the server private key: " + error.message());
    }
    if (SSL_CTX_check_private_key(context.native_handle()) != 1) {
        ERR_clear_error();
        throw TlsError("the server private key does not belong to its certificate");
    }
    return context;
}

bool expectPeerName(SSL* connection, const std::string& host, std::string& error) {
    boost::system::error_code notAnAddress;
    boost::asio::ip::make_address(host, notAnAddress);
    X509_VERIFY_PARAM* parameters = SSL_get0_param(connection);
    bool ok;
    // An address is matched against the IP entries of the certificate and sent without a server
    // name, since that handshake field is defined for DNS names only.
    if (!notAnAddress) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) == 1;
    } else {
        // Refuses certificate patterns with a star inside a label, such as "w*.test"; a star as a
        // whole label still matches.
        X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // The macro for this casts old-style; call what it expands to.
        ok = SSL_ctrl(connection, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                      const_cast<char*>(host.c_str())) == 1 &&
             X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), host.size()) == 1;
    }
    if (!ok) {
        error = "cannot set the expected peer name '" + host + "'";
        ERR_clear_error();
        return false;
    }
    // Without this the name set above could fail to match and the handshake would still go on. The
    // null callback leaves the decision to OpenSSL's own result.
    SSL_set_verify(connection, SSL_VERIFY_PEER, nullptr);
    return true;
}

}  // namespace platform::net::tls

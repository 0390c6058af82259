/*
 * Creates a fresh CA, has it sign a server certificate for the given host names, and saves the CA
 * certificate so that clients can trust it by file or through clientContext().
 */
#include "platform/net/testing/test_pki.h"

namespace platform::net::testing {

// Members are initialised in declaration order: directory_ and ca_ must precede caFile_ and
// server_, which are made from them.
TestPki::TestPki(std::vector<std::string> hostNames)
    : ca_(tls::CertificateAuthority::create("Throwaway test CA")),
      server_(ca_.issueServerCertificate(hostNames)),
      caFile_(directory_ / "ca.crt") {
    tls::writeFileAtomically(
        caFile_, ca_.certificatePem(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

boost::asio::ssl::context TestPki::clientContext() const {
    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    // Taken from memory, so the context does not depend on caFile() still existing.
    context.add_certificate_authority(boost::asio::buffer(ca_.certificatePem()));
    context.set_verify_mode(boost::asio::ssl::verify_peer);
    return context;
}

}  // namespace platform::net::testing

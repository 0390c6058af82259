#include "platform/net/testing/test_pki.h"

namespace platform::net::testing {

TestPki::TestPki(std::vector<std::string> hostNames)
    : ca_(tls::CertificateAuthority::create("Throwaway test CA")),
      server_(ca_.issueServerCertificate(hostNames)),
      caFile_(directory_ / "ca.crt") {
    tls::writeFileAtomically(
        caFile_, ca_.certificatePem(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace platform::net::testing

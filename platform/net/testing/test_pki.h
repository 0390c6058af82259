#pragma once
// A throwaway certificate authority for tests: a CA, a server identity for localhost,
// 127.0.0.1 and ::1 signed by it, and the CA certificate written to a temporary file
// (removed with the object) for clients to trust.

#include <boost/asio/ssl/context.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/net/tls/certificate_authority.h"
#include "platform/testing/temp_directory.h"

namespace platform::net::testing {

class TestPki {
  public:
    explicit TestPki(std::vector<std::string> hostNames = {"localhost", "127.0.0.1", "::1"});

    const tls::CertificateAuthority& ca() const { return ca_; }
    const tls::CertificateAndKey& serverIdentity() const { return server_; }
    // The CA certificate as a PEM file.
    const std::filesystem::path& caFile() const { return caFile_; }
    // A client context that trusts this CA alone and verifies the peer.
    boost::asio::ssl::context clientContext() const;
    // A directory for the test's own files, removed with the object.
    const std::filesystem::path& directory() const { return directory_.path(); }

  private:
    platform::testing::TempDirectory directory_;
    tls::CertificateAuthority ca_;
    tls::CertificateAndKey server_;
    std::filesystem::path caFile_;
};

}  // namespace platform::net::testing

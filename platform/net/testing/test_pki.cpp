#include "platform/net/testing/test_pki.h"

#include <unistd.h>

#include <atomic>
#include <random>

namespace platform::net::testing {
namespace {

std::filesystem::path freshDirectory() {
    static std::atomic<int> counter{0};
    std::random_device seed;
    std::filesystem::path directory = std::filesystem::temp_directory_path() /
                                      ("net-test-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(counter++) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(directory);
    return directory;
}

}  // namespace

TestPki::TestPki(std::vector<std::string> hostNames)
    : directory_(freshDirectory()),
      ca_(tls::CertificateAuthority::create("Throwaway test CA")),
      server_(ca_.issueServerCertificate(hostNames)),
      caFile_(directory_ / "ca.crt") {
    tls::writeFileAtomically(
        caFile_, ca_.certificatePem(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TestPki::~TestPki() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

}  // namespace platform::net::testing

/*
 * Verifies one server certificate from eight threads against a single shared trust store. The main
 * thread issues the certificate and loads the store from a temporary file; each thread then parses
 * its own copy, waits at a latch and verifies four times, counting successes in its own slot.
 */
#include "platform/net/tls/trust_store.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <filesystem>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "platform/net/tls/certificate_authority.h"
#include "platform/testing/temp_directory.h"

namespace platform::net::tls {
namespace {

namespace fs = std::filesystem;

// The BIO reads pem in place and is freed on return, while the caller owns the certificate.
// Unparsable text gives a null pointer.
std::unique_ptr<X509, decltype(&X509_free)> parseCertificate(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())),
                                                  &BIO_free);
    return {PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free};
}

// A store nobody has verified against yet, then many threads verifying at once: the
// first verifications are where OpenSSL would fill the CA certificate's caches, so the
// thread sanitizer reports any state the store still builds lazily.
TEST(SharedTrustStore, ManyThreadsVerifyAgainstAFreshStoreAtOnce) {
    CertificateAuthority ca = CertificateAuthority::create("Store CA");
    const std::string leafPem = ca.issueServerCertificate({"localhost"}).certificatePem;
    const platform::testing::TempDirectory dir;
    const fs::path caFile = dir / "ca.crt";
    writeFileAtomically(caFile, ca.certificatePem(),
                        fs::perms::owner_read | fs::perms::owner_write);
    TrustStore shared = sharedTrustStore(caFile);
    // With the file gone, the verifications can rely only on what the store has already loaded.
    fs::remove(caFile);
    ASSERT_TRUE(shared.store) << shared.error;

    constexpr int kThreads = 8;
    std::latch start(kThreads);
    // Each thread writes only its own element, so no lock is needed.
    std::vector<int> verified(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto leaf = parseCertificate(leafPem);
            // Reached even when parsing failed; a thread that skipped it would leave the others
            // waiting forever.
            start.arrive_and_wait();
            for (int round = 0; round < 4 && leaf; ++round) {
                // A verification context serves one verification at a time, so each round makes
                // its own and shares only the store.
                std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(
                    X509_STORE_CTX_new(), &X509_STORE_CTX_free);
                if (X509_STORE_CTX_init(context.get(), shared.store.get(), leaf.get(), nullptr) ==
                        1 &&
                    X509_verify_cert(context.get()) == 1) {
                    ++verified[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        // A leaf that failed to parse skips the loop and shows up here as 0 instead of 4.
        EXPECT_EQ(verified[t], 4) << "thread " << t;
    }
}

}  // namespace
}  // namespace platform::net::tls

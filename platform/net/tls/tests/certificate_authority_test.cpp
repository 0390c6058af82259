/*
 * Tests the local CA through its public functions and judges the certificates with separate
 * OpenSSL code, so that an error in the code under test is not repeated in the check. Each test
 * makes its own CA, and those that touch files work in a temporary directory. Reuse is recognised
 * by unchanged file content: a newly issued certificate has a new key and serial, so its text
 * differs.
 */
#include "platform/net/tls/certificate_authority.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <filesystem>

#include "platform/testing/temp_directory.h"

namespace platform::net::tls {
namespace {

namespace fs = std::filesystem;

using platform::testing::TempDirectory;

struct X509Deleter {
    void operator()(X509* c) const { X509_free(c); }
};
using Cert = std::unique_ptr<X509, X509Deleter>;

// Gives null when the text holds no certificate; callers here pass valid PEM.
Cert parse(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return cert;
}

// Full chain verification as a TLS client would do it, for one expected host.
bool verifiesFor(const std::string& serverPem, const std::string& caPem, const std::string& host) {
    Cert server = parse(serverPem);
    Cert ca = parse(caPem);
    X509_STORE* store = X509_STORE_new();
    // The store takes its own reference to the CA, so `ca` still releases its own. It is the only
    // trust anchor, and the system store plays no part.
    X509_STORE_add_cert(store, ca.get());
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    X509_STORE_CTX_init(context, store, server.get(), nullptr);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
    // Makes the check demand a certificate fit for a TLS server, which the serverAuth usage
    // provides.
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    // The parsed address only decides which kind of name to expect, so it is freed at once.
    if (ASN1_OCTET_STRING* ip = a2i_IPADDRESS(host.c_str())) {
        ASN1_OCTET_STRING_free(ip);
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    }
    bool ok = X509_verify_cert(context) == 1;
    // The context refers to the store, so it is released first.
    X509_STORE_CTX_free(context);
    X509_STORE_free(store);
    return ok;
}

fs::perms permissionsOf(const fs::path& file) {
    // The mask keeps only the permission bits, so the result can be compared directly with a
    // constant.
    return fs::status(file).permissions() & fs::perms::mask;
}

const fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

TEST(CertificateAuthority, MakesACaCertificateThatSignsServerCertificates) {
    CertificateAuthority ca = CertificateAuthority::create("Test CA");
    CertificateInfo caInfo = inspectCertificate(ca.certificatePem());
    EXPECT_TRUE(caInfo.isCa);
    EXPECT_EQ(caInfo.commonName, "Test CA");

    CertificateAndKey server =
        ca.issueServerCertificate({"localhost", "game.test", "127.0.0.1", "::1"});
    CertificateInfo info = inspectCertificate(server.certificatePem);
    EXPECT_FALSE(info.isCa);
    EXPECT_EQ(info.dnsNames, (std::vector<std::string>{"localhost", "game.test"}));
    // The IPv6 address comes back in its full form, not as the "::1" that was asked for.
    EXPECT_EQ(info.ipAddresses, (std::vector<std::string>{"127.0.0.1", "0:0:0:0:0:0:0:1"}));
    // Leaves a margin below the default of 825 days, so the exact moment of issue does not matter.
    EXPECT_GT(info.notAfter, std::chrono::system_clock::now() + std::chrono::days{800});
    EXPECT_NE(server.privateKeyPem.find("PRIVATE KEY"), std::string::npos);
    EXPECT_TRUE(isSignedBy(server.certificatePem, ca.certificatePem()));
}

// Changes one thing at a time: first the host under the right CA, then the CA for a host that is
// covered. A failure thus shows which of the two checks is broken.
TEST(CertificateAuthority, ServerCertificateVerifiesOnlyForItsNamesAndItsCa) {
    CertificateAuthority ca = CertificateAuthority::create("Test CA");
    CertificateAuthority stranger = CertificateAuthority::create("Other CA");
    CertificateAndKey server = ca.issueServerCertificate({"localhost", "127.0.0.1"});

    EXPECT_TRUE(verifiesFor(server.certificatePem, ca.certificatePem(), "localhost"));
    EXPECT_TRUE(verifiesFor(server.certificatePem, ca.certificatePem(), "127.0.0.1"));
    EXPECT_FALSE(verifiesFor(server.certificatePem, ca.certificatePem(), "evil.test"));
    EXPECT_FALSE(verifiesFor(server.certificatePem, ca.certificatePem(), "127.0.0.2"));
    EXPECT_FALSE(verifiesFor(server.certificatePem, stranger.certificatePem(), "localhost"));
    EXPECT_FALSE(isSignedBy(server.certificatePem, stranger.certificatePem()));
}

TEST(CertificateAuthority, RefusesNamesThatAreNeitherDnsNamesNorAddresses) {
    CertificateAuthority ca = CertificateAuthority::create("Test CA");
    // Each entry breaks one rule, among them spaces, a colon or comma that has a meaning in
    // OpenSSL's configuration syntax, empty labels, non-ASCII bytes, and a label of 64 characters
    // where 63 is the limit.
    const std::vector<std::string> badNames = {"",
                                               "two words",
                                               "a,IP:10.0.0.1",
                                               "DNS:x.test",
                                               "x..test",
                                               ".lead.test",
                                               "trail.test.",
                                               "caf\xc3\xa9.test",
                                               std::string(64, 'a') + ".test"};
    for (const std::string& name : badNames) {
        // The valid "localhost" comes first to show that one bad name rejects the whole request.
        EXPECT_THROW(ca.issueServerCertificate({"localhost", name}), TlsError) << name;
    }
    EXPECT_THROW(ca.issueServerCertificate({}), TlsError);
    // The counterpart to the list above: a leading wildcard label and an inner hyphen must stay
    // allowed.
    EXPECT_NO_THROW(ca.issueServerCertificate({"*.wild.test", "a-b.test"}));
}

TEST(CertificateAuthority, LoadsBackWhatItSaved) {
    TempDirectory dir;
    CertificateAuthority ca = CertificateAuthority::create("Saved CA");
    ca.save(dir.path() / "ca.crt", dir.path() / "ca.key");
    EXPECT_EQ(permissionsOf(dir.path() / "ca.key"), kOwnerOnly);

    CertificateAuthority loaded =
        CertificateAuthority::load(dir.path() / "ca.crt", dir.path() / "ca.key");
    EXPECT_EQ(loaded.certificatePem(), ca.certificatePem());
    // Issuing from the loaded CA and checking against the original proves that the private key
    // survived too, not only the certificate text.
    CertificateAndKey server = loaded.issueServerCertificate({"localhost"});
    EXPECT_TRUE(isSignedBy(server.certificatePem, ca.certificatePem()));
}

TEST(CertificateAuthority, RefusesAKeyOfAnotherCaAndANonCaCertificate) {
    CertificateAuthority ca = CertificateAuthority::create("One");
    CertificateAuthority other = CertificateAuthority::create("Two");
    // Both parts are valid PEM, so only the comparison of key and certificate can refuse them.
    EXPECT_THROW(CertificateAuthority::fromPem(ca.certificatePem(), other.privateKeyPem()),
                 TlsError);
    CertificateAndKey server = ca.issueServerCertificate({"localhost"});
    // Here the key does match, so the refusal has to come from the CA check.
    EXPECT_THROW(CertificateAuthority::fromPem(server.certificatePem, server.privateKeyPem),
                 TlsError);
    EXPECT_THROW(CertificateAuthority::fromPem("not a certificate", ca.privateKeyPem()), TlsError);
    EXPECT_THROW(CertificateAuthority::load("/nonexistent/ca.crt", "/nonexistent/ca.key"),
                 TlsError);
}

// The second write goes to a new file that replaces the old one, so the wide rights of the old
// file must not carry over.
TEST(CertificateAuthority, AtomicWriteNarrowsTheRightsOfAnExistingFile) {
    TempDirectory dir;
    fs::path file = dir.path() / "secret.key";
    writeFileAtomically(file, "old", fs::perms::all);
    fs::permissions(file, fs::perms::all);
    writeFileAtomically(file, "new", kOwnerOnly);
    EXPECT_EQ(permissionsOf(file), kOwnerOnly);
    EXPECT_EQ(readTextFile(file), "new");
    // A successful write leaves no temporary file, because the rename moves it to the final name.
    EXPECT_FALSE(fs::exists(dir.path() / "secret.key.tmp"));
    // The directory does not exist, so creating the temporary file already fails.
    EXPECT_THROW(writeFileAtomically(dir.path() / "missing" / "x", "y", kOwnerOnly), TlsError);
}

TEST(EnsureLocalCertificates, CreatesOnFirstStartAndReusesAfterwards) {
    TempDirectory dir;
    // Two levels that do not exist yet, so the call has to create the parent directories as well.
    fs::path data = dir.path() / "data" / "tls";
    TlsFiles files = ensureLocalCertificates(data, {"localhost", "127.0.0.1"});
    for (const fs::path& file : {files.caCert, files.caKey, files.serverCert, files.serverKey}) {
        EXPECT_EQ(file.parent_path(), data);
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    EXPECT_EQ(permissionsOf(files.caKey), kOwnerOnly);
    EXPECT_EQ(permissionsOf(files.serverKey), kOwnerOnly);
    std::string caPem = readTextFile(files.caCert);
    std::string serverPem = readTextFile(files.serverCert);
    EXPECT_TRUE(verifiesFor(serverPem, caPem, "localhost"));
    EXPECT_TRUE(verifiesFor(serverPem, caPem, "127.0.0.1"));

    // The same names in another order must not cause a new certificate; the comparisons below
    // would show one.
    TlsFiles again = ensureLocalCertificates(data, {"127.0.0.1", "localhost"});
    EXPECT_EQ(again.serverCert, files.serverCert);
    EXPECT_EQ(readTextFile(again.caCert), caPem);
    EXPECT_EQ(readTextFile(again.serverCert), serverPem);
}

// Goes through three reasons to reissue: a missing name, an unreadable certificate and a foreign
// key. The same `caPem` is used for verification after the first two, since the clients' trust
// must survive.
TEST(EnsureLocalCertificates, ReissuesTheServerCertificateFromTheSameCaWhenItNoLongerFits) {
    TempDirectory dir;
    TlsFiles files = ensureLocalCertificates(dir.path(), {"localhost"});
    std::string caPem = readTextFile(files.caCert);
    std::string firstServer = readTextFile(files.serverCert);

    // A new name: the CA stays, the server certificate now covers both.
    ensureLocalCertificates(dir.path(), {"localhost", "10.1.2.3"});
    std::string secondServer = readTextFile(files.serverCert);
    EXPECT_EQ(readTextFile(files.caCert), caPem);
    EXPECT_NE(secondServer, firstServer);
    EXPECT_TRUE(verifiesFor(secondServer, caPem, "10.1.2.3"));

    // A damaged server certificate and a key that does not match are both replaced.
    writeFileAtomically(files.serverCert, "garbage", fs::perms::owner_all);
    ensureLocalCertificates(dir.path(), {"localhost"});
    EXPECT_TRUE(verifiesFor(readTextFile(files.serverCert), caPem, "localhost"));

    CertificateAuthority ca = CertificateAuthority::load(files.caCert, files.caKey);
    // A well-formed key from another certificate of the same CA, so parsing succeeds and only the
    // comparison with server.crt can notice it.
    writeFileAtomically(files.serverKey, ca.issueServerCertificate({"x.test"}).privateKeyPem,
                        kOwnerOnly);
    std::string beforeMismatch = readTextFile(files.serverCert);
    ensureLocalCertificates(dir.path(), {"localhost"});
    EXPECT_NE(readTextFile(files.serverCert), beforeMismatch);
}

TEST(EnsureLocalCertificates, FailsWhenTheCaKeyDoesNotBelongToTheCa) {
    TempDirectory dir;
    TlsFiles files = ensureLocalCertificates(dir.path(), {"localhost"});
    // Unlike damaged server files, a CA pair that does not match is not replaced: the call has to
    // throw and leave the decision to the operator.
    writeFileAtomically(files.caKey, CertificateAuthority::create("x").privateKeyPem(), kOwnerOnly);
    EXPECT_THROW(ensureLocalCertificates(dir.path(), {"localhost"}), TlsError);
}

}  // namespace
}  // namespace platform::net::tls

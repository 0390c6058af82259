#pragma once
// A small local certificate authority: makes a CA and server certificates for a list
// of host names and addresses, writes them as PEM files and loads them back.
// Keys are ECDSA P-256, signatures SHA-256. Private keys are written mode 0600.
// Any thread may use these functions; a CertificateAuthority object is not shared.

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net::tls {

// Thrown when a key or certificate cannot be made, read or written. The message names
// the file or the step; it never contains key material.
class TlsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A certificate and its private key, both as PEM text.
struct CertificateAndKey {
    std::string certificatePem;
    std::string privateKeyPem;
};

// What a certificate says about itself, for reuse checks and tests.
struct CertificateInfo {
    std::string commonName;
    std::vector<std::string> dnsNames;     // subjectAltName DNS entries
    std::vector<std::string> ipAddresses;  // subjectAltName IP entries, textual
    bool isCa = false;
    std::chrono::system_clock::time_point notAfter;
};

class CertificateAuthority {
  public:
    // A fresh CA with a new key, valid from an hour ago for `validity`.
    static CertificateAuthority create(std::string_view commonName,
                                       std::chrono::days validity = std::chrono::days{3650});
    // Reads a CA back; throws TlsError when a file is unreadable, the certificate is
    // not a CA or the key does not belong to it.
    static CertificateAuthority load(const std::filesystem::path& certificateFile,
                                     const std::filesystem::path& privateKeyFile);
    static CertificateAuthority fromPem(std::string_view certificatePem,
                                        std::string_view privateKeyPem);

    CertificateAuthority(CertificateAuthority&&) noexcept;
    CertificateAuthority& operator=(CertificateAuthority&&) noexcept;
    ~CertificateAuthority();

    std::string certificatePem() const;
    std::string privateKeyPem() const;
    // Writes the certificate (mode 0644) and the key (mode 0600), each atomically.
    void save(const std::filesystem::path& certificateFile,
              const std::filesystem::path& privateKeyFile) const;

    // A server certificate (with a new key) for DNS names and IP addresses, signed by
    // this CA. Throws TlsError on an empty list or a name that is neither a valid DNS
    // name nor an IP address.
    CertificateAndKey issueServerCertificate(const std::vector<std::string>& hostNames,
                                             std::chrono::days validity = std::chrono::days{
                                                 825}) const;

  private:
    struct Impl;
    explicit CertificateAuthority(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Parses one PEM certificate; throws TlsError when it is not one.
CertificateInfo inspectCertificate(std::string_view certificatePem);

// True when `certificatePem` was signed by the CA in `caCertificatePem` (signature only,
// no validity or purpose checks).
bool isSignedBy(std::string_view certificatePem, std::string_view caCertificatePem);

// Writes `text` to `file` through a temporary file and a rename, with the given mode
// (0600 for private keys) already set when the content is written.
void writeFileAtomically(const std::filesystem::path& file, std::string_view text,
                         std::filesystem::perms mode);

std::string readTextFile(const std::filesystem::path& file);

// The files of a server's local TLS identity inside one directory.
struct TlsFiles {
    std::filesystem::path caCert;      // ca.crt: what clients trust
    std::filesystem::path caKey;       // ca.key, mode 0600
    std::filesystem::path serverCert;  // server.crt, signed by the CA
    std::filesystem::path serverKey;   // server.key, mode 0600
};

// Creates the CA and a server certificate for `hostNames` in `directory` when absent,
// and reuses them when present. A present server certificate that lacks one of the
// names, is not signed by the CA or expires within 30 days is issued again from the
// same CA, so clients that trust the CA keep working. Throws TlsError.
TlsFiles ensureLocalCertificates(const std::filesystem::path& directory,
                                 const std::vector<std::string>& hostNames);

}  // namespace platform::net::tls

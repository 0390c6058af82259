/*
 * Makes X.509 certificates with OpenSSL and keeps them as PEM files, so that a server can have a
 * TLS identity signed by its own local CA. Data runs from a fresh P-256 key through name, validity
 * and extensions to the signature, which comes last because it covers everything before it. A
 * failed OpenSSL call becomes a TlsError that carries the text of the thread's error queue; code
 * that expects a failure clears the queue, so that a later error does not report it. The entry
 * point for a server start loads or creates the CA first, then tests the stored server certificate
 * against it and issues a new one only when that test fails.
 */
#include "platform/net/tls/certificate_authority.h"

#include <fcntl.h>
#include <fmt/ranges.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/log/log.h"
#include "platform/net/tls/detail/openssl_error.h"

// Organised as: OpenSSL owners and error text, certificate building blocks, the CA
// class, inspection, files, and ensureLocalCertificates at the end.

namespace platform::net::tls {
namespace {

// Binds an OpenSSL free function into the pointer type itself, so the owners below hold one
// pointer and release it on every exit, including the throws in fail().
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
// Releases the entries together with the stack, so a name that was pushed needs no owner of its
// own.
void freeGeneralNames(GENERAL_NAMES* names) {
    GENERAL_NAMES_free(names);
}
using NamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, freeGeneralNames>>;

// Reads and empties the thread's error queue, so call it directly after the failed step, before
// another OpenSSL call can add to the queue or clear it.
[[noreturn]] void fail(std::string_view step) {
    throw TlsError(fmt::format("{}: {}", step, detail::opensslError()));
}

// For OpenSSL calls that report success as a positive number; both 0 and negative results count as
// failure.
void check(int result, std::string_view step) {
    if (result <= 0) {
        fail(step);
    }
}

KeyPtr generateKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) {
        fail("generating an EC key");
    }
    return key;
}

// The BIO reads the caller's bytes in place without copying them, so `text` must outlive the
// returned BIO.
BioPtr memoryBio(std::string_view text) {
    BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) {
        fail("allocating a memory buffer");
    }
    return bio;
}

// `data` points into memory the BIO owns, so the text is copied out before the caller frees the
// BIO.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// The null cipher means the PEM text is not encrypted. What protects a stored key is the 0600 mode
// that save() and ensureLocalCertificates pass to writeFileAtomically.
std::string keyToPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
          "encoding a private key");
    return bioText(bio.get());
}

std::string certToPem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert), "encoding a certificate");
    return bioText(bio.get());
}

// Reads the first certificate in the text; further ones after it are not looked at.
CertPtr certFromPem(std::string_view pem) {
    BioPtr bio = memoryBio(pem);
    CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) {
        fail("reading a PEM certificate");
    }
    return cert;
}

KeyPtr keyFromPem(std::string_view pem) {
    BioPtr bio = memoryBio(pem);
    // A null password callback with no user data never prompts: encrypted keys fail.
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>("")));
    if (!key) {
        fail("reading a PEM private key");
    }
    return key;
}

// 16 random bytes with the top bit cleared leave 127 random bits, so certificates of one CA get
// distinct serials in practice without a stored counter. A first byte of 0xff, for example,
// becomes 0x7f. The number is written straight into the serial field that the certificate owns.
void setRandomSerial(X509* cert) {
    std::array<unsigned char, 16> bytes{};
    check(RAND_bytes(bytes.data(), static_cast<int>(bytes.size())), "drawing a serial number");
    bytes[0] &= 0x7f;  // positive, as the encoding requires
    BnPtr serial(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    if (!serial || BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) == nullptr) {
        fail("setting a serial number");
    }
}

// Both ends are offsets in seconds from now: 825 days gives notAfter = now + 71,280,000. The whole
// span is therefore `validity` plus the hour before now.
void setValidity(X509* cert, std::chrono::days validity) {
    // An hour of slack for clocks that run a little behind.
    if (X509_gmtime_adj(X509_getm_notBefore(cert), -3600) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(cert),
                        static_cast<long>(std::chrono::seconds(validity).count())) == nullptr) {
        fail("setting the validity period");
    }
}

// Edits the subject inside the certificate, so it must run before the subject is copied as issuer
// in create(). The view is copied to a string because the length -1 makes OpenSSL look for a
// terminating zero, which a string_view does not promise.
void setCommonName(X509* cert, std::string_view commonName) {
    X509_NAME* name = X509_get_subject_name(cert);
    std::string cn(commonName.empty() ? std::string_view("local") : commonName);
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0),
          "setting the common name");
}

// Adds an extension given in OpenSSL's configuration syntax. Only fixed texts of this
// file pass through here, never caller input.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    // The context tells OpenSSL where computed values come from: "hash" reads the public key of
    // `cert`, "keyid" reads the subject key identifier of `issuer`. Both must be in place before
    // the extension that needs them is added.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    ExtPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension) {
        fail(fmt::format("making extension {}", OBJ_nid2sn(nid)));
    }
    // X509_add_ext stores a copy, so `extension` still frees its own object.
    check(X509_add_ext(cert, extension.get(), -1), "adding an extension");
}

// A text that is no address yields null and may leave an entry in the error queue, which is
// cleared because "no" is a normal answer here.
bool isIpAddress(const std::string& text) {
    ASN1_OCTET_STRING* ip = a2i_IPADDRESS(text.c_str());
    ERR_clear_error();
    ASN1_OCTET_STRING_free(ip);
    return ip != nullptr;
}

// Accepts ASCII letters, digits and hyphens in labels of 1 to 63 characters, 253 in total.
// "x..test" fails at the second dot, where the label length is still 0. The last label cannot be
// empty because a trailing dot is refused up front.
bool isDnsName(std::string_view name) {
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.') {
        return false;
    }
    std::size_t labelLength = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // A star counts only as the entire first label with something behind it: "*.wild.test"
        // passes, "a*.test" and "x.*.test" do not.
        bool wildcard = c == '*' && i == 0 && name.size() > 2 && name[1] == '.';
        if (c == '.') {
            if (labelLength == 0) {
                return false;
            }
            labelLength = 0;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || wildcard) {
            if (++labelLength > 63) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

NamesPtr subjectAltNames(const std::vector<std::string>& hostNames) {
    NamesPtr names(sk_GENERAL_NAME_new_null());
    for (const std::string& host : hostNames) {
        GENERAL_NAME* entry = GENERAL_NAME_new();
        if (entry == nullptr) {
            fail("allocating a subjectAltName entry");
        }
        if (ASN1_OCTET_STRING* ip = a2i_IPADDRESS(host.c_str())) {
            // The set0 call hands `ip` to the entry, so it must not be freed here.
            GENERAL_NAME_set0_value(entry, GEN_IPADD, ip);
        } else if (isDnsName(host)) {
            ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
            if (dns == nullptr ||
                ASN1_STRING_set(dns, host.data(), static_cast<int>(host.size())) != 1) {
                // Neither raw pointer has an owner yet, so both are released by hand before fail()
                // throws. Freeing a null `dns` does nothing.
                ASN1_IA5STRING_free(dns);
                GENERAL_NAME_free(entry);
                fail("encoding a DNS name");
            }
            GENERAL_NAME_set0_value(entry, GEN_DNS, dns);
        } else {
            GENERAL_NAME_free(entry);
            // The failed address parse may have queued an error; the exception below has its own
            // text, so the queue is emptied.
            ERR_clear_error();
            throw TlsError(fmt::format("'{}' is neither a DNS name nor an IP address", host));
        }
        // From here the stack owns the entry and frees it with the rest.
        sk_GENERAL_NAME_push(names.get(), entry);
    }
    return names;
}

// Must be the last change to the certificate, since a later edit would not be covered by the
// signature. X509_sign returns the signature's length, so only 0 means failure.
void sign(X509* cert, EVP_PKEY* key) {
    if (X509_sign(cert, key, EVP_sha256()) == 0) {
        fail("signing a certificate");
    }
}

// Takes the raw network-order bytes of an IP entry: 4 for IPv4, 16 for IPv6. Another length gives
// an empty string.
std::string ipText(const ASN1_OCTET_STRING* ip) {
    const unsigned char* bytes = ASN1_STRING_get0_data(ip);
    int length = ASN1_STRING_length(ip);
    if (length == 4) {
        return fmt::format("{}.{}.{}.{}", bytes[0], bytes[1], bytes[2], bytes[3]);
    }
    if (length == 16) {
        // Full form, eight groups; a2i_IPADDRESS reads it back.
        std::string text;
        for (int i = 0; i < 16; i += 2) {
            // Joins two bytes into one group and drops leading zeros: 0x0d, 0xb8 gives "db8". No
            // run of zeros is shortened, so ::1 becomes "0:0:0:0:0:0:0:1".
            text += fmt::format("{}{:x}", i == 0 ? "" : ":", (bytes[i] << 8) | bytes[i + 1]);
        }
        return text;
    }
    return {};
}

std::chrono::system_clock::time_point toTimePoint(const ASN1_TIME* time) {
    struct tm parts {};
    if (ASN1_TIME_to_tm(time, &parts) != 1) {
        fail("reading a certificate time");
    }
    // Certificate times are UTC, hence timegm; mktime would shift them by the local time zone.
    return std::chrono::system_clock::from_time_t(timegm(&parts));
}

// Copies the fields out, so the result stays valid after `cert` is freed. A missing common name
// leaves that field empty.
CertificateInfo inspect(X509* cert) {
    CertificateInfo info;
    X509_NAME* subject = X509_get_subject_name(cert);
    int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index >= 0) {
        ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
        info.commonName.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                               static_cast<std::size_t>(ASN1_STRING_length(data)));
    }
    // Returns a decoded copy that `names` owns, or null when the certificate has no such
    // extension; the loop condition then skips the loop.
    NamesPtr names(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names.get(), i);
        if (entry->type == GEN_DNS) {
            info.dnsNames.emplace_back(
                reinterpret_cast<const char*>(ASN1_STRING_get0_data(entry->d.dNSName)),
                static_cast<std::size_t>(ASN1_STRING_length(entry->d.dNSName)));
        } else if (entry->type == GEN_IPADD) {
            info.ipAddresses.push_back(ipText(entry->d.iPAddress));
        }
    }
    // X509_check_ca returns different positive numbers for the different ways a certificate can
    // qualify as a CA, so the test is for above 0, not for 1.
    info.isCa = X509_check_ca(cert) > 0;
    info.notAfter = toTimePoint(X509_get0_notAfter(cert));
    ERR_clear_error();
    return info;
}

}  // namespace

// The key belongs to the certificate: create() makes them together and fromPem() checks the pair.
// A moved-from CertificateAuthority has no Impl, so it may only be destroyed or assigned to.
struct CertificateAuthority::Impl {
    KeyPtr key;
    CertPtr certificate;
};

CertificateAuthority::CertificateAuthority(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CertificateAuthority::CertificateAuthority(CertificateAuthority&&) noexcept = default;
CertificateAuthority& CertificateAuthority::operator=(CertificateAuthority&&) noexcept = default;
CertificateAuthority::~CertificateAuthority() = default;

// The order matters: the subject is set before it is copied as issuer, and the public key before
// the "hash" extension that is computed from it.
CertificateAuthority CertificateAuthority::create(std::string_view commonName,
                                                  std::chrono::days validity) {
    auto impl = std::make_unique<Impl>();
    impl->key = generateKey();
    impl->certificate.reset(X509_new());
    X509* cert = impl->certificate.get();
    check(X509_set_version(cert, X509_VERSION_3), "setting the certificate version");
    setRandomSerial(cert);
    setValidity(cert, validity);
    setCommonName(cert, commonName);
    // Issuer and subject are equal because this certificate is signed with its own key.
    check(X509_set_issuer_name(cert, X509_get_subject_name(cert)), "setting the issuer");
    check(X509_set_pubkey(cert, impl->key.get()), "setting the public key");
    // With pathlen:0 this CA can sign server certificates but no further CA below itself.
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    // issueServerCertificate needs this identifier on the issuer for its "keyid:always" extension.
    addExtension(cert, cert, NID_subject_key_identifier, "hash");
    sign(cert, impl->key.get());
    return CertificateAuthority(std::move(impl));
}

// Both checks are needed: a server certificate with its own key passes the first and is stopped by
// the second.
CertificateAuthority CertificateAuthority::fromPem(std::string_view certificatePem,
                                                   std::string_view privateKeyPem) {
    auto impl = std::make_unique<Impl>();
    impl->certificate = certFromPem(certificatePem);
    impl->key = keyFromPem(privateKeyPem);
    if (X509_check_private_key(impl->certificate.get(), impl->key.get()) != 1) {
        // The mismatch leaves an entry in the error queue that a later fail() would otherwise
        // report as its own cause.
        ERR_clear_error();
        throw TlsError("the CA private key does not belong to the CA certificate");
    }
    if (X509_check_ca(impl->certificate.get()) <= 0) {
        throw TlsError("the certificate is not a CA certificate");
    }
    return CertificateAuthority(std::move(impl));
}

CertificateAuthority CertificateAuthority::load(const std::filesystem::path& certificateFile,
                                                const std::filesystem::path& privateKeyFile) {
    try {
        return fromPem(readTextFile(certificateFile), readTextFile(privateKeyFile));
    } catch (const TlsError& e) {
        // Errors from parsing do not know the file, so the message is wrapped with the
        // certificate's path.
        throw TlsError(fmt::format("loading CA {}: {}", certificateFile.string(), e.what()));
    }
}

std::string CertificateAuthority::certificatePem() const {
    return certToPem(impl_->certificate.get());
}

std::string CertificateAuthority::privateKeyPem() const {
    return keyToPem(impl_->key.get());
}

void CertificateAuthority::save(const std::filesystem::path& certificateFile,
                                const std::filesystem::path& privateKeyFile) const {
    using std::filesystem::perms;
    // Each file is replaced atomically, but the pair is not. A stop between the two writes in a
    // new directory leaves a key without a certificate, which ensureLocalCertificates treats as
    // having no CA.
    writeFileAtomically(privateKeyFile, privateKeyPem(), perms::owner_read | perms::owner_write);
    writeFileAtomically(
        certificateFile, certificatePem(),
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}

// Fills the certificate in the same order as create(), but takes the issuer name from the CA and
// signs with the CA's key. The new private key exists only in the returned text; the CA keeps no
// record of it.
CertificateAndKey CertificateAuthority::issueServerCertificate(
    const std::vector<std::string>& hostNames, std::chrono::days validity) const {
    if (hostNames.empty()) {
        throw TlsError("a server certificate needs at least one host name");
    }
    NamesPtr names = subjectAltNames(hostNames);  // validates before any key is made
    KeyPtr key = generateKey();
    CertPtr holder(X509_new());
    X509* cert = holder.get();
    X509* issuer = impl_->certificate.get();
    check(X509_set_version(cert, X509_VERSION_3), "setting the certificate version");
    setRandomSerial(cert);
    setValidity(cert, validity);
    // The first host also becomes the common name, so the order of the list shows in the
    // certificate.
    setCommonName(cert, hostNames.front());
    check(X509_set_issuer_name(cert, X509_get_subject_name(issuer)), "setting the issuer");
    check(X509_set_pubkey(cert, key.get()), "setting the public key");
    addExtension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert, issuer, NID_ext_key_usage, "serverAuth");
    addExtension(cert, issuer, NID_subject_key_identifier, "hash");
    // "always" makes this step fail when the CA certificate carries no subject key identifier.
    // create() adds one; a CA brought in through fromPem() must have its own.
    addExtension(cert, issuer, NID_authority_key_identifier, "keyid:always");
    // Encodes the list into the certificate, while `names` keeps its own copy and frees it.
    check(X509_add1_ext_i2d(cert, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT),
          "adding the subjectAltName");
    sign(cert, impl_->key.get());
    return CertificateAndKey{certToPem(cert), keyToPem(key.get())};
}

CertificateInfo inspectCertificate(std::string_view certificatePem) {
    CertPtr cert = certFromPem(certificatePem);
    return inspect(cert.get());
}

// Text that is not a certificate throws TlsError instead of giving false. A failed verification
// queues errors, hence the clearing.
bool isSignedBy(std::string_view certificatePem, std::string_view caCertificatePem) {
    CertPtr cert = certFromPem(certificatePem);
    CertPtr ca = certFromPem(caCertificatePem);
    EVP_PKEY* caKey = X509_get0_pubkey(ca.get());
    bool signedByCa = caKey != nullptr && X509_verify(cert.get(), caKey) == 1;
    ERR_clear_error();
    return signedByCa;
}

// A reader of `file` sees either the old content or the complete new one. The temporary file lies
// beside the target ("ca.key" is written as "ca.key.tmp") because rename is atomic only within one
// file system.
void writeFileAtomically(const std::filesystem::path& file, std::string_view text,
                         std::filesystem::perms mode) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    auto modeBits = static_cast<mode_t>(mode);
    // The mode given here applies only when the file is created, and the umask can reduce it; the
    // fchmod below sets the exact bits in both cases.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, modeBits);
    if (fd < 0) {
        throw TlsError(fmt::format("creating {}: {}", temporary.string(), std::strerror(errno)));
    }
    // The file may have existed with wider rights; narrow them before writing.
    bool ok = ::fchmod(fd, modeBits) == 0;
    std::size_t written = 0;
    while (ok && written < text.size()) {
        // write may take only part of the text. If it accepts 4096 of 10000 bytes, the next round
        // starts at offset 4096; an interrupted call is repeated from the same offset.
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        if (ok) {
            written += static_cast<std::size_t>(n);
        }
    }
    // The content must reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // Saved at once because close and unlink may overwrite errno before the message is built.
    int savedErrno = errno;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), file.c_str()) != 0) {
        // `ok` still being true means the rename failed, so its errno is the one to report, not
        // the saved one.
        if (ok) {
            savedErrno = errno;
        }
        ::unlink(temporary.c_str());
        throw TlsError(fmt::format("writing {}: {}", file.string(), std::strerror(savedErrno)));
    }
}

// An empty file gives an empty string: inserting an empty buffer only sets a fail flag on
// `content`, which str() does not consult.
std::string readTextFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw TlsError(fmt::format("cannot open {}", file.string()));
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

namespace {

// True when the server certificate can be kept for these names under this CA.
bool serverCertificateUsable(const TlsFiles& files, const CertificateAuthority& ca,
                             const std::vector<std::string>& hostNames) {
    // With an error_code, exists() gives false instead of throwing, so a path that cannot be
    // examined counts as absent.
    std::error_code ignored;
    if (!std::filesystem::exists(files.serverCert, ignored) ||
        !std::filesystem::exists(files.serverKey, ignored)) {
        return false;
    }
    try {
        std::string certPem = readTextFile(files.serverCert);
        std::string keyPem = readTextFile(files.serverKey);
        CertPtr cert = certFromPem(certPem);
        KeyPtr key = keyFromPem(keyPem);
        // The signature check also covers a newly made CA: a server certificate left over from the
        // previous one fails here and is replaced.
        if (X509_check_private_key(cert.get(), key.get()) != 1 ||
            !isSignedBy(certPem, ca.certificatePem())) {
            ERR_clear_error();
            return false;
        }
        CertificateInfo info = inspect(cert.get());
        // With the default 825 days, a certificate is replaced by the first call after about day
        // 795.
        if (info.notAfter < std::chrono::system_clock::now() + std::chrono::days{30}) {
            return false;
        }
        for (const std::string& host : hostNames) {
            bool covered;
            if (isIpAddress(host)) {
                // Compares address bytes, not text, so "::1" matches the entry that inspect()
                // spells "0:0:0:0:0:0:0:1".
                covered = X509_check_ip_asc(cert.get(), host.c_str(), 0) == 1;
            } else {
                // Compares DNS names as exact text. A requested "*.wild.test" finds its own entry,
                // while "a.wild.test" is not covered by it and causes a new certificate. Extra
                // names in the certificate do no harm.
                covered = std::find(info.dnsNames.begin(), info.dnsNames.end(), host) !=
                          info.dnsNames.end();
            }
            if (!covered) {
                ERR_clear_error();
                return false;
            }
        }
        return true;
    } catch (const TlsError&) {
        // An unreadable or damaged file means "not usable", so the caller replaces it instead of
        // failing.
        return false;
    }
}

}  // namespace

// Needs no state besides the directory, so it can run at each start. Server files that do not fit
// are replaced, but a CA that exists and cannot be loaded ends in a TlsError, because a silent
// replacement would break the clients that trust it.
TlsFiles ensureLocalCertificates(const std::filesystem::path& directory,
                                 const std::vector<std::string>& hostNames) {
    using std::filesystem::perms;
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        throw TlsError(fmt::format("creating {}: {}", directory.string(), error.message()));
    }
    TlsFiles files{directory / "ca.crt", directory / "ca.key", directory / "server.crt",
                   directory / "server.key"};

    // Both CA files must be present. If one is missing, a new CA is made and overwrites the other,
    // and the existing server certificate then fails the signature check below.
    bool haveCa =
        std::filesystem::exists(files.caCert, error) && std::filesystem::exists(files.caKey, error);
    CertificateAuthority ca = haveCa ? CertificateAuthority::load(files.caCert, files.caKey)
                                     : CertificateAuthority::create("Local development CA");
    if (!haveCa) {
        ca.save(files.caCert, files.caKey);
        log::info("tls: created a local CA in {}", directory.string());
    }
    if (!serverCertificateUsable(files, ca, hostNames)) {
        CertificateAndKey server = ca.issueServerCertificate(hostNames);
        // The key goes first. A stop before the certificate is written leaves a pair that does not
        // match, which serverCertificateUsable detects on the next call.
        writeFileAtomically(files.serverKey, server.privateKeyPem,
                            perms::owner_read | perms::owner_write);
        writeFileAtomically(
            files.serverCert, server.certificatePem,
            perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
        log::info("tls: issued a server certificate for {} in {}", fmt::join(hostNames, ", "),
                  directory.string());
    }
    return files;
}

}  // namespace platform::net::tls

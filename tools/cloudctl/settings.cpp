#include "tools/cloudctl/settings.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/net/tls/trust.h"
#include "sdk/messaging/vant_install.h"
#include "sdk/webapi/uwww.h"

namespace cloudctl {

namespace {

constexpr std::size_t kCertificateSize = 128;

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The bytes of `text` read as hex digits with white space ignored, or std::nullopt
// when something else is in it.
std::optional<std::vector<std::uint8_t>> fromHex(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isspace(u) != 0) {
            continue;
        }
        if (hexDigit(u) < 0) {
            return std::nullopt;
        }
        digits.push_back(c);
    }
    if (digits.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(hexDigit(static_cast<unsigned char>(digits[i])) * 16 +
                                      hexDigit(static_cast<unsigned char>(digits[i + 1]))));
    }
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> readCertificate(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read the certificate file " + file.string());
    }
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (auto bytes = fromHex(content); bytes && bytes->size() == kCertificateSize) {
        return *bytes;
    }
    if (content.size() == kCertificateSize) {
        return {content.begin(), content.end()};
    }
    throw std::runtime_error("the certificate file " + file.string() +
                             " holds neither 128 bytes nor 256 hex digits");
}

void applyGlobalOptions(const GlobalOptions& options) {
    if (!options.host.empty()) {
        cloud::_UWWW_::instance().setwebapidomain(options.host);
    }
    cloud::_UWWW_::instance().setwebapidhttps(!options.http);
    if (options.caFile) {
        platform::net::tls::setExtraCaFile(*options.caFile);
    }
    cloud::installVantClient({});
}

}  // namespace cloudctl

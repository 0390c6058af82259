/*
 * Turns the global options into what the SDK needs: the certificate bytes read from a file, and a
 * setup filled in over the SDK's defaults. The certificate is tried as hex text first and as raw
 * bytes second, and every failure to open or recognise the file ends in an exception.
 */
#include "tools/cloudctl/settings.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/text/hex.h"

namespace cloudctl {

namespace {

constexpr std::size_t kCertificateSize = 128;

// The bytes of `text` read as hex digits with white space ignored, or std::nullopt
// when something else is in it.
std::optional<std::vector<std::uint8_t>> fromHex(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        // Raw certificates pass through here too, and std::isspace is undefined for a negative
        // char, hence the cast.
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            digits.push_back(c);
        }
    }
    return platform::text::hexToBytes(digits);
}

}  // namespace

std::vector<std::uint8_t> readCertificate(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read the certificate file " + file.string());
    }
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // Trying hex first cannot misread a raw file: 128 characters give at most 64 bytes, so the
    // size check sends them on to the raw case.
    if (auto bytes = fromHex(content); bytes && bytes->size() == kCertificateSize) {
        return *bytes;
    }
    if (content.size() == kCertificateSize) {
        return {content.begin(), content.end()};
    }
    throw std::runtime_error("the certificate file " + file.string() +
                             " holds neither 128 bytes nor 256 hex digits");
}

cloud::SdkSetup sdkSetup(const GlobalOptions& options, platform::engine::Engine& engine) {
    // Fields not assigned below keep the SDK's defaults.
    cloud::SdkSetup setup = cloud::defaultSdkSetup();
    setup.engine = &engine;
    setup.webApiHost = options.host;
    setup.https = !options.http;
    setup.webApiMode = options.pump ? cloud::WebApiMode::pump : cloud::WebApiMode::direct;
    setup.extraCaFile = options.caFile;
    return setup;
}

}  // namespace cloudctl

// Reading the game's certificate file: hex text or raw bytes, and nothing else.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_directory.h"
#include "tools/cloudctl/settings.h"

namespace cloudctl {
namespace {

class CertificateFile : public ::testing::Test {
  protected:
    std::filesystem::path write(const std::string& content) {
        // The counter gives each file of a test its own name, so a later write never replaces an
        // earlier one.
        const auto path = dir_.path() / ("cert" + std::to_string(++count_));
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test reads it.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static std::vector<std::uint8_t> sample() {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 128; ++i) {
            // Since 7 is odd, the 128 values modulo 256 are all different, so a lost or swapped
            // byte shows up. They include 10 (i = 1), 13 (i = 38) and values above 127.
            bytes.push_back(static_cast<std::uint8_t>(i * 7 + 3));
        }
        return bytes;
    }

    static std::string hex(const std::vector<std::uint8_t>& bytes, bool upper) {
        std::string text;
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        for (const auto b : bytes) {
            // The high half comes first: byte 10 becomes "0a".
            text.push_back(digits[b >> 4]);
            text.push_back(digits[b & 15]);
        }
        return text;
    }

    platform::testing::TempDirectory dir_;
    int count_ = 0;
};

TEST_F(CertificateFile, HexTextWithWhiteSpaceAndEitherCaseIsRead) {
    const auto bytes = sample();
    EXPECT_EQ(readCertificate(write(hex(bytes, false) + "\n")), bytes);
    std::string spaced = hex(bytes, true);
    // Position 64 falls after the 32nd byte, between two digit pairs.
    spaced.insert(64, "\r\n  ");
    EXPECT_EQ(readCertificate(write(spaced)), bytes);
}

TEST_F(CertificateFile, RawBytesAreReadAsThey) {
    const auto bytes = sample();
    EXPECT_EQ(readCertificate(write(std::string(bytes.begin(), bytes.end()))), bytes);
    // 128 raw bytes that all happen to be hex digits are still the raw certificate.
    const std::string digits(128, 'a');
    // Read as hex, the 128 digits would make only 64 bytes, so the size check rejects that
    // reading.
    EXPECT_EQ(readCertificate(write(digits)), std::vector<std::uint8_t>(128, 'a'));
}

TEST_F(CertificateFile, WrongSizesAndMissingFilesAreRefusedWithoutTheContent) {
    const auto bytes = sample();
    const std::string shortHex = hex(bytes, false).substr(0, 254);
    // In order: 127 bytes of hex, 129 bytes of hex, one raw byte too few, one too many, 256
    // characters whose last is no hex digit, and an empty file.
    for (const std::string& content :
         {shortHex, hex(bytes, false) + "00", std::string(127, 'x'), std::string(129, 'x'),
          hex(bytes, false).substr(0, 255) + "g", std::string()}) {
        const auto path = write(content);
        try {
            readCertificate(path);
            ADD_FAILURE() << "accepted " << content.size() << " bytes";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path.string()), std::string::npos) << message;
            // The empty content must be skipped, because an empty string is found in every
            // message.
            if (content.size() > 16) {
                EXPECT_EQ(message.find(content.substr(0, 16)), std::string::npos) << message;
            }
        }
    }
    EXPECT_THROW(readCertificate(dir_.path() / "absent"), std::runtime_error);
}

}  // namespace
}  // namespace cloudctl

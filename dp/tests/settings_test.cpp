// The DP's settings file, the seed that completes it, and where the password comes from.

#include "dp/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/testing/temp_directory.h"

namespace dp {
namespace {

using platform::testing::TempDirectory;
using platform::testing::writeText;

// Writes small JSON files into a temporary directory and checks what loadSettings() makes of them.
// Its three inputs are the settings file, an optional seed that supplies the game's identity, and
// the value of the password variable, passed as an argument so that no test depends on the real
// environment. Successful loads are compared field by field; refused ones go through failure(),
// which turns the exception into text that can be searched.
const std::string kGguid = "83e6439b-98a2-496e-b699-f08124fb219e";
const std::string kScene = "28c0095c-b9a7-4512-a9ae-66ddd237e399";
// 256 hex digits, which decode to 128 bytes of 0xaa.
const std::string kCertificate(256, 'a');

class Settings : public ::testing::Test {
  protected:
    // The default mode is 0600 because a file that holds a password is refused when others may
    // read it; tests of that rule pass a wider mode.
    std::filesystem::path write(const std::string& name, const std::string& text,
                                mode_t mode = 0600) {
        const auto file = dir_ / name;
        writeText(file, text);
        ::chmod(file.c_str(), mode);
        return file;
    }

    std::filesystem::path seed() {
        return write("seed.json", R"({"games": [{"gguid": ")" + kGguid + R"(", "certificate": ")" +
                                      kCertificate + R"(", "scenes": [{"sguid": ")" + kScene +
                                      R"("}]}]})");
    }

    // The message of the SettingsError that loading throws, or "" when it loads.
    std::string failure(const std::filesystem::path& file,
                        const std::optional<std::filesystem::path>& seedFile = std::nullopt,
                        const char* environment = nullptr) {
        // Only SettingsError becomes text. Another exception type escapes and fails the test, so a
        // raw parser or file error cannot pass as a proper refusal.
        try {
            loadSettings(file, seedFile, environment);
        } catch (const SettingsError& error) {
            return error.what();
        }
        return "";
    }

    TempDirectory dir_;
};

TEST_F(Settings, TheSeedCompletesTheGameAndRelativePathsAreTheFilesOwn) {
    const auto file = write("dp.json", R"({"host": "127.0.0.1:8443", "caFile": "tls/ca.crt",
                                           "password": "from-file-9", "store": "state/dp.db",
                                           "reconnectFirstMs": 200, "reconnectMaxMs": 2000})");
    // dp.json names no GUIDs, certificate or user id: the first three come from the seed, and the
    // user id falls back to centraldp.
    const DpSettings settings = loadSettings(file, seed(), nullptr);
    EXPECT_EQ(settings.webApi.host, "127.0.0.1:8443");
    EXPECT_TRUE(settings.webApi.https);
    // Relative paths are resolved against the directory of dp.json, not the working directory, so
    // the result does not depend on where the process was started.
    EXPECT_EQ(settings.webApi.caFile, dir_.path() / "tls/ca.crt");
    EXPECT_EQ(settings.identity.gguid, kGguid);
    EXPECT_EQ(settings.identity.certificate, std::vector<std::uint8_t>(128, 0xaa));
    EXPECT_EQ(settings.identity.sceneGuid, kScene);
    EXPECT_EQ(settings.identity.userid, "centraldp");
    EXPECT_EQ(settings.identity.password, "from-file-9");
    EXPECT_EQ(settings.store, dir_.path() / "state/dp.db");
    EXPECT_EQ(settings.service.backoff.first, std::chrono::milliseconds(200));
    EXPECT_EQ(settings.service.backoff.cap, std::chrono::milliseconds(2000));
}

TEST_F(Settings, ThePasswordVariableWinsAndAFileHoldingAPasswordMustBePrivate) {
    const std::string game = R"("gguid": ")" + kGguid + R"(", "certificate": ")" + kCertificate +
                             R"(", "sceneGuid": ")" + kScene + R"(")";
    // Mode 0644 is accepted here because the file holds no password; the permission rule depends
    // on the content.
    const auto noPassword =
        write("open.json", R"({"host": "h:1", "userid": "dp2", )" + game + "}", 0644);
    const DpSettings fromEnvironment = loadSettings(noPassword, std::nullopt, "from-env-7");
    EXPECT_EQ(fromEnvironment.identity.password, "from-env-7");
    EXPECT_EQ(fromEnvironment.identity.userid, "dp2");
    EXPECT_NE(failure(noPassword, std::nullopt, ""), "") << "an empty variable is no password";

    const auto both =
        write("both.json", R"({"host": "h:1", "password": "from-file-9", )" + game + "}");
    EXPECT_EQ(loadSettings(both, std::nullopt, "from-env-7").identity.password, "from-env-7");

    // Group read alone is enough for a refusal. The message must give the remedy without quoting
    // the password it found.
    const auto readable =
        write("readable.json", R"({"host": "h:1", "password": "from-file-9", )" + game + "}", 0640);
    const std::string refused = failure(readable);
    EXPECT_NE(refused.find("chmod 600"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("from-file-9"), std::string::npos);
}

TEST_F(Settings, ErrorsNameTheFileAndKeyButNeverASecret) {
    struct Case {
        std::string text;
        std::string names;
    };
    // The cases place this value where it could leak: as the password beside another error, as a
    // malformed gguid, inside broken JSON and as a bare array element.
    const std::string secret = "s3cr3t-PW";
    // Ends with a comma so that each case can append its own keys after a complete, valid game.
    const std::string game = R"("gguid": ")" + kGguid + R"(", "certificate": ")" + kCertificate +
                             R"(", "sceneGuid": ")" + kScene + R"(", )";
    // Each case sets valid values up to the key it tests, so the expected text also pins which
    // problem is reported when several keys are absent: the first lacks host and the game keys,
    // and host is named. The user id a%b is refused because the DP's answer separates its parts
    // with "%", and an extra one would break the three parts devices need. In the range case a
    // first wait of 500 exceeds the maximum of 100.
    for (const Case& c : {
             Case{R"({"password": "s3cr3t-PW"})", "host is missing"},
             Case{R"({"host": "h:1", "password": "s3cr3t-PW", "gguid": "s3cr3t-PW"})",
                  "gguid must be a GUID text"},
             Case{R"({"host": "h:1", "password": "s3cr3t-PW", "gguid": ")" + kGguid + R"("})",
                  "certificate is missing"},
             Case{R"({"host": "h:1", "password": "s3cr3t-PW", "gguid": ")" + kGguid +
                      R"(", "certificate": "abcd"})",
                  "certificate must be 256 hex digits"},
             Case{R"({"host": "h:1", )" + game + R"("userid": "a%b", "password": "s3cr3t-PW"})",
                  "userid must be"},
             Case{R"({"host": "h:1", "password": "p", "gguid": ")" + kGguid +
                      R"(", "certificate": ")" + kCertificate + R"(", "sceneGuid": "x"})",
                  "sceneGuid must be"},
             Case{R"({"host": "h:1", )" + game + R"("userid": "dp2"})", "password is missing"},
             Case{R"({"host": "h:1", )" + game + R"("password": "p", "reconnectFirstMs": -1})",
                  "reconnectFirstMs must be"},
             Case{R"({"host": "h:1", )" + game +
                      R"("password": "p", "reconnectFirstMs": 500, "reconnectMaxMs": 100})",
                  "reconnectMaxMs"},
             Case{R"({"host": "h:1", "password": "s3cr3t-PW)", "not JSON"},
             Case{R"(["s3cr3t-PW"])", "must be a JSON object"},
         }) {
        // Every case reuses one file name, so each write replaces the previous text.
        const auto file = write("bad.json", c.text);
        const std::string message = failure(file);
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.names), std::string::npos) << message;
        // Holds for all cases, including the unclosed string, where passing on a parser's own
        // message could quote the input.
        EXPECT_EQ(message.find(secret), std::string::npos) << message;
    }
    EXPECT_NE(failure(dir_ / "absent.json").find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace dp

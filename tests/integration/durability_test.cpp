// A killed server loses no acknowledged write: SIGKILL right after the "OK" of a write,
// restart on the same data directory, read the value back.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "backend/codec/codec.h"
#include "backend/tests/built_files.h"
#include "backend/tests/cloudd_process.h"
#include "backend/tests/https_client.h"
#include "backend/tests/seed_game.h"
#include "backend/tests/temp_dir.h"
#include "backend/tests/webapi_fixture.h"

namespace cloudd::testing {
namespace {

std::string url(std::uint16_t port, const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(port) + path;
}

TEST(Durability, AcknowledgedWritesSurviveSigkill) {
    TempDir dir;
    const auto certificate = shippedSeedGame().certificate;
    ClientSession s;
    std::string item;
    std::string lastValue;
    {
        CloudProcess first(dir.path(), shippedSeedFile());
        const LoginVerdict verdict = registerAndLogin(first.port(), first.caFile(), "durable",
                                                      "password1", kGameGuid, certificate);
        ASSERT_TRUE(verdict.accepted) << verdict.text;
        s = clientSessionFor(verdict, kGameGuid);
        auto created =
            httpsRequest(url(first.port(), "/gameservice/033-addplayeritem?" + sessionKeys(s) +
                                               "&iguid=" + kRecordClass),
                         first.caFile());
        item = xmlAttribute(created.body, "item", "itemid").value_or("");
        ASSERT_FALSE(item.empty()) << created.body;
        for (int i = 1; i <= 10; ++i) {
            lastValue = std::to_string(i * 111);
            auto write = httpsRequest(url(first.port(), "/gameservice/032-setplayeritemstatus"),
                                      first.caFile(),
                                      attributeWriteBody(s, kRecordClass, item, "XP", lastValue));
            ASSERT_EQ(xmlAttribute(write.body, "item", "response"), "OK") << write.body;
        }
        auto status = first.signalAndWait(SIGKILL, std::chrono::seconds(5));
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status));
    }
    CloudProcess second(dir.path(), shippedSeedFile());
    auto read =
        httpsRequest(url(second.port(), "/gameservice/031-getplayeritemstatus"), second.caFile(),
                     sessionKeys(s) + "&iguid=" + kRecordClass + "&autonew=false");
    ASSERT_EQ(errorOf(read.body), 0) << read.body << read.error;
    EXPECT_NE(read.body.find("name=\"XP\" value=\"" + lastValue + "\""), std::string::npos)
        << read.body;
    EXPECT_EQ(xmlCount(read.body, "item"), 1);

    // SIGTERM ends it in order.
    auto status = second.signalAndWait(SIGTERM, std::chrono::seconds(15));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace cloudd::testing

#pragma once
// A cloudd process on a loopback port over a temporary data directory, raw clients of
// it, and a watch over everything logged: every password, access key, session id,
// the certificate and the game GUID a test handles are searched for, at the end of
// the test, in cloudd's output and in this process's log lines.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/tests/cloudd_process.h"
#include "backend/tests/https_client.h"
#include "backend/tests/seed_game.h"
#include "backend/tests/webapi_fixture.h"
#include "platform/log/log.h"
#include "platform/testing/temp_directory.h"

namespace integration {

using cloudd::testing::challengeAnswer;
using cloudd::testing::challengeOf;
using cloudd::testing::ClientSession;
using cloudd::testing::CloudProcess;
using cloudd::testing::HttpResult;
using cloudd::testing::parseVerdict;
using cloudd::testing::readWholeFile;
using cloudd::testing::SeedGame;
using cloudd::testing::shippedSeedGame;
// A hand-driven messaging connection.
using HubConnection = cloudd::testing::MessagingClient;

struct RawPlayer {
    ClientSession session;
    std::unique_ptr<HubConnection> hub;  // the messaging connection that opened it
};

class CloudFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts cloudd with seedFile_ (another log file per start, all of them watched).
    void startCloud(std::vector<std::string> extraArgs = {},
                    std::optional<std::uint64_t> fileSizeLimit = std::nullopt,
                    std::uint16_t port = 0);
    std::filesystem::path dataDir() const { return dir_.path() / "data"; }

    std::string url(const std::string& pathAndQuery) const;
    HttpResult get(const std::string& pathAndQuery) const;
    HttpResult post(const std::string& path, const std::string& body) const;

    // Registers an account of the seeded game; fails the test when refused.
    void registerAccount(const std::string& userId, const std::string& password);
    // Logs in over a raw messaging connection, kept open in the result.
    RawPlayer login(const std::string& userId, const std::string& password);
    RawPlayer newPlayer(const std::string& userId, const std::string& password = "Secret77x");

    // The player's item instance of class `iguid`, the record unless told (created when
    // absent, with the class's defaults).
    std::string recordItem(const ClientSession& s,
                           const std::string& iguid = cloudd::testing::kRecordClass);
    // Writes one attribute the way the client does; the reply body.
    std::string writeAttribute(const ClientSession& s, const std::string& item,
                               const std::string& name, const std::string& value,
                               const std::string& iguid = cloudd::testing::kRecordClass);
    // The value of attribute `name` of the player's item of class `iguid`, if present.
    std::optional<std::string> readAttribute(
        const ClientSession& s, const std::string& name,
        const std::string& iguid = cloudd::testing::kRecordClass);

    // Adds a text that must never appear in any log.
    void watch(const std::string& secret);

    platform::testing::TempDirectory dir_;
    // The seed of the next start: the shipped one unless a test gives a variant.
    std::filesystem::path seedFile_;
    std::unique_ptr<CloudProcess> cloud_;
    std::vector<std::filesystem::path> logs_;
    platform::log::ScopedCapture capture_;
    std::vector<std::string> secrets_;
};

}  // namespace integration

#pragma once
// A connection launched in engine mode on a headless engine, with its messaging
// client talking to a scripted peer and scripted web API services, both handed to the
// SDK the first launch starts. The test thread is the game thread; every report the
// connection raises is recorded in order.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/headless_runner.h"
#include "sdk/core/cloud_codes.h"
#include "sdk/core/cloud_game.h"
#include "sdk/messaging/connection_sends.h"
#include "sdk/messaging/vant.h"
#include "sdk/messaging/wire_format.h"
#include "sdk/testing/engine_pump.h"
#include "sdk/testing/scripted_peer.h"
#include "sdk/testing/test_sdk.h"

namespace cloud::testing {

inline constexpr const char* kGameGuid = "83e6439b-98a2-496e-b699-f08124fb219e";
inline constexpr const char* kToken = "0123abcd4567ef01deadbeef00000008";

inline std::vector<std::uint8_t> testCertificate() {
    std::vector<std::uint8_t> cert(128);
    for (std::size_t i = 0; i < cert.size(); ++i) {
        cert[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    return cert;
}

struct Report {
    bool completion = false;  // else a state change
    std::int32_t value = 0;   // the code or the state
    std::int32_t ext = 0;
    friend bool operator==(const Report&, const Report&) = default;
};

inline Report state(std::int32_t s, std::int32_t ext = 0) {
    return {false, s, ext};
}
inline Report completion(std::int32_t code) {
    return {true, code, 0};
}

inline std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << (r.completion ? "completion " : "state ") << r.value << "/" << r.ext;
}

class VantFixture : public ::testing::Test {
  protected:
    void SetUp() override { services = std::make_shared<ScriptedServices>(); }

    void TearDown() override {
        if (game) {
            game->Dispose();
        }
        game.reset();
        // The client's threads end soon after the disposal; none may outlive the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!client.expired() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(client.expired()) << "the messaging client outlived its connection";
        if (sdk) {
            EXPECT_TRUE(sdk->shutdown()) << "a messaging thread outlived the test";
        }
    }

    // The first launch starts the SDK with what the test chose until then.
    void startSdk() {
        if (sdk) {
            return;
        }
        sdk.emplace(runner.engine(), [this](SdkSetup& setup) {
            setup.loginServices = services;
            if (!realSocket) {
                setup.socketFactory = peer.factory();
            }
            if (handshakeBound) {
                setup.handshakeTimeout = std::chrono::milliseconds(*handshakeBound);
            }
            setup.extraCaFile = extraCaFile;
        });
    }

    void launch(std::string_view userid = "Player1 ", std::string_view passwd = "pw-1") {
        startSdk();
        game = std::make_shared<CloudGame>(userid, passwd, kGameGuid, testCertificate());
        game->onStateChanged
            .attach([this](std::int32_t s, std::int32_t ext, CloudGame&) {
                reports.push_back(state(s, ext));
            })
            .release();
        game->onCompletion
            .attach([this](std::int32_t code, CloudGame&) { reports.push_back(completion(code)); })
            .release();
        game->KelmLaunch();
        client = std::dynamic_pointer_cast<_Vant_>(game->vant());
    }

    std::shared_ptr<_Vant_> vant() const { return client.lock(); }

    bool pumpUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        return cloud::testing::pumpUntil(runner, condition, limit);
    }
    void pumpFor(std::chrono::milliseconds duration) { cloud::testing::pumpFor(runner, duration); }

    bool reported(const Report& r) const {
        return std::find(reports.begin(), reports.end(), r) != reports.end();
    }
    bool completed() const {
        return std::any_of(reports.begin(), reports.end(),
                           [](const Report& r) { return r.completion; });
    }
    int completions() const {
        return static_cast<int>(std::count_if(reports.begin(), reports.end(),
                                              [](const Report& r) { return r.completion; }));
    }

    // Launches and waits until the socket exists (state 100).
    ScriptedSocket* launchToSocket() {
        launch();
        ScriptedSocket* socket = peer.socket();
        EXPECT_NE(socket, nullptr);
        EXPECT_TRUE(pumpUntil([&] { return reported(state(StateCode::Located)); }));
        return socket;
    }
    // ... and opens it (state 300).
    ScriptedSocket* launchToOpen() {
        ScriptedSocket* socket = launchToSocket();
        socket->acceptOpen();
        EXPECT_TRUE(pumpUntil([&] { return reported(state(StateCode::SocketOpen)); }));
        return socket;
    }
    // ... and answers the challenge (state 310).
    ScriptedSocket* launchToCredentialsSent() {
        ScriptedSocket* socket = launchToOpen();
        socket->deliver("c0ffee/ignored");
        EXPECT_TRUE(socket->waitForSent(1));
        EXPECT_TRUE(pumpUntil([&] { return reported(state(StateCode::CredentialsSent)); }));
        return socket;
    }
    // ... and logs in (state 600, completion 0).
    ScriptedSocket* loginOnline() {
        ScriptedSocket* socket = launchToCredentialsSent();
        socket->deliver("+1/ssn-7/1/4242/" + std::string(kToken) + " welcome");
        EXPECT_TRUE(pumpUntil([&] { return completed(); }));
        EXPECT_TRUE(reported(completion(CompletionCode::LoggedIn)));
        return socket;
    }

    // Members in construction order: the engine first, it outlives the connection.
    platform::engine::HeadlessRunner runner;
    ScriptedPeer peer;
    std::shared_ptr<ScriptedServices> services;
    // Set before the first launch: the handshake's bound in milliseconds (0: none), the
    // platform's TLS WebSocket instead of the scripted peer, a CA it trusts.
    std::optional<std::int32_t> handshakeBound;
    bool realSocket = false;
    std::optional<std::filesystem::path> extraCaFile;
    std::optional<TestSdk> sdk;
    std::shared_ptr<CloudGame> game;
    std::weak_ptr<_Vant_> client;
    std::vector<Report> reports;  // game thread
};

}  // namespace cloud::testing

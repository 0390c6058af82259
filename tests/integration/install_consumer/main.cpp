// A program outside the project on the installed SDK: it starts the SDK on a headless
// engine, logs in, sends itself a private message, waits for it and shuts down.
//
//   install_consumer HOST CA_FILE GAME_FILE USERID    (the password in $CONSUMER_PASSWORD)
//
// GAME_FILE holds the game's GUID on its first line and its 128-byte certificate as 256
// hex digits on the second (secrets of the game, so never on the command line). Prints
// "received: TEXT" and exits with 0 once the message came back; 1 on a failure or after
// 30 s; 2 for a usage error.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/headless_runner.h"
#include "platform/log/log.h"
#include "sdk/sdk.h"

namespace {

constexpr double kLimitSeconds = 30;
constexpr std::string_view kMessage = "兌換@拿鐵兌換券";

struct Game {
    std::string gguid;
    std::vector<std::uint8_t> certificate;
};

std::optional<std::vector<std::uint8_t>> fromHex(std::string_view digits) {
    const auto value = [](char c) -> int {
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
    };
    if (digits.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = value(digits[i]);
        const int low = value(digits[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::optional<Game> readGame(const char* file) {
    std::ifstream in(file);
    Game game;
    std::string hex;
    if (!std::getline(in, game.gguid) || !std::getline(in, hex)) {
        return std::nullopt;
    }
    auto certificate = fromHex(hex);
    if (game.gguid.empty() || !certificate || certificate->size() != 128) {
        return std::nullopt;
    }
    game.certificate = std::move(*certificate);
    return game;
}

// The SDK's log, with a mark of its own, on standard error.
class MarkedLog final : public platform::log::Sink {
  public:
    void write(platform::log::Level level, std::string_view message) override {
        std::cerr << "sdk " << platform::log::levelName(level) << ": " << message << "\n";
    }
};

}  // namespace

int main(int argc, char** argv) {
    const char* password = std::getenv("CONSUMER_PASSWORD");
    const std::optional<Game> game = argc == 5 ? readGame(argv[3]) : std::nullopt;
    if (!game || password == nullptr) {
        std::cerr << "usage: install_consumer HOST CA_FILE GAME_FILE USERID, the password in "
                     "$CONSUMER_PASSWORD; GAME_FILE: the game's GUID, then 256 hex digits\n";
        return 2;
    }

    platform::engine::HeadlessRunner runner;
    cloud::SdkSetup setup = cloud::defaultSdkSetup();
    setup.engine = &runner.engine();
    setup.webApiHost = argv[1];
    setup.extraCaFile = argv[2];
    setup.logSink = std::make_shared<MarkedLog>();
    setup.logToStandardError = false;
    cloud::Sdk sdk = cloud::start(setup);

    // Every report runs on this thread, inside the engine's turns; the one that ends the
    // test asks the engine to quit, whose quit notice disposes the connection.
    platform::engine::Engine& engine = runner.engine();
    auto tg = std::make_shared<cloud::CloudGame>(argv[4], password, game->gguid, game->certificate);
    std::optional<std::string> received;
    tg->onCompletion
        .attach([&engine](std::int32_t code, cloud::CloudGame& connection) {
            std::cout << "completion " << code << ", poid " << connection.poid() << std::endl;
            if (code != 0) {
                engine.requestQuit();
                return;
            }
            cloud::PrivacySend(connection, kMessage, connection.poid());
        })
        .release();
    tg->onPrivateMessageIn
        .attach([&engine, &received](const std::string& msg, std::int32_t, cloud::CloudGame&) {
            received = msg;
            engine.requestQuit();
        })
        .release();
    tg->KelmLaunch();

    runner.run({.framesPerSecond = 60, .maxSeconds = kLimitSeconds});
    if (received) {
        std::cout << "received: " << *received << std::endl;
    }
    const bool ended = sdk.shutdown();
    return received == kMessage && ended ? 0 : 1;
}

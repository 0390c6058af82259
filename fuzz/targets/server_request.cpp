// The web API's handling of a whole request, transport aside: method, target (path and
// query) and body, against a store seeded with the shipped seed and one player with an
// open session. In the target and body, "@G", "@C", "@N", "@S" and "@K" stand for the
// game's GUID and game code and the session's server number, session id and `ak`, so
// inputs get past the game and session checks into the endpoints. Input: one byte (odd: POST), the
// target, a zero byte, the body. handle() never throws and always answers a document.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "backend/codec/codec.h"
#include "backend/store/seed.h"
#include "backend/store/store.h"
#include "backend/webapi/web_api.h"
#include "fuzz/fuzz_support.h"
#include "platform/log/log.h"

namespace {

constexpr std::string_view kGameGuid = "83e6439b-98a2-496e-b699-f08124fb219e";

struct Backend {
    std::filesystem::path dir;
    std::unique_ptr<cloudd::store::Store> store;
    std::unique_ptr<cloudd::webapi::WebApi> api;
    std::string srv, ssn, ak, gameCode;

    Backend()
        : dir(std::filesystem::temp_directory_path() /
              ("cloudd-fuzz-request-" + std::to_string(::getpid()))) {
        if (std::getenv("FUZZ_LOG") == nullptr) {
            platform::log::setConsoleEnabled(false);  // an error line per failed store call
        }
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        store = std::make_unique<cloudd::store::Store>(dir / "cloudd.db");
        cloudd::store::applySeedFile(*store, CLOUDD_SEED_FILE);
        const auto game = store->findGame(kGameGuid);
        FUZZ_CHECK(game.has_value());
        gameCode = cloudd::codec::gameCode(kGameGuid, game->certificate);
        const std::string user = "fuzzplayer";
        store->createAccount(
            {game->id, user, cloudd::codec::passwordVerifier(user, "secret99"), "", user, false});
        const auto account = store->findAccount(game->id, user);
        FUZZ_CHECK(account.has_value());
        const auto session = store->openSession(game->id, account->id, 7);
        srv = std::to_string(session.srv);
        ssn = session.ssn;
        ak = session.accessToken.substr(0, 16) + std::string(32, '0');
        api = std::make_unique<cloudd::webapi::WebApi>(
            *store, cloudd::webapi::WebApiSettings{7, "127.0.0.1:4433", "https://127.0.0.1:4433"});
    }
    ~Backend() {
        api.reset();
        store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string expand(std::string_view text) const {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::string_view value = i + 1 < text.size() && text[i] == '@'
                                               ? placeholder(text[i + 1])
                                               : std::string_view{};
            if (value.empty()) {
                out.push_back(text[i]);
            } else {
                out += value;
                ++i;
            }
        }
        return out;
    }

    std::string_view placeholder(char tag) const {
        switch (tag) {
            case 'G':
                return kGameGuid;
            case 'N':
                return srv;
            case 'S':
                return ssn;
            case 'K':
                return ak;
            case 'C':
                return gameCode;
            default:
                return {};
        }
    }
};

Backend& backend() {
    static Backend instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    Backend& b = backend();
    const std::string_view method = (data[0] & 1) != 0 ? "POST" : "GET";
    const auto parts = fuzz::fields(fuzz::asText(data + 1, size - 1), 2);
    const cloudd::webapi::ApiReply reply =
        b.api->handle(method, b.expand(parts[0]), b.expand(parts[1]));
    FUZZ_CHECK(reply.body.find("<server") != std::string::npos);
    FUZZ_CHECK(reply.error == 0 || reply.body.find("<err") != std::string::npos);
    FUZZ_CHECK(!reply.endpoint.empty());
    return 0;
}

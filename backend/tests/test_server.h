#pragma once
// cloudd in this process over a temporary data directory with the shipped seed, two
// I/O threads, on a loopback port; options adjusted per test.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/codec/codec.h"
#include "backend/server/server.h"
#include "backend/tests/webapi_fixture.h"
#include "platform/testing/temp_directory.h"

namespace cloudd::testing {

class TestServer {
  public:
    explicit TestServer(const std::function<void(server::ServerOptions&)>& adjust = {}) {
        server::ServerOptions options;
        options.dataDir = dir_.path() / "data";
        options.seedFile = CLOUDD_SEED_FILE;
        options.threads = 2;
        if (adjust)
            adjust(options);
        server_ = std::make_unique<server::Server>(options);
        server_->start();
        certificate_ = server_->store().findGame(kGameGuid)->certificate;
    }

    server::Server& operator*() const { return *server_; }
    server::Server* operator->() const { return server_.get(); }
    const std::vector<std::uint8_t>& certificate() const { return certificate_; }

    std::string url(const std::string& pathAndQuery) const {
        return "https://127.0.0.1:" + std::to_string(server_->port()) + pathAndQuery;
    }
    // The query of a registration of `userId` in the seeded game.
    std::string registration(const std::string& userId, const std::string& password) const {
        return "/gameservice/004-playerregister?gguid=" + std::string(kGameGuid) +
               "&gamecode=" + codec::gameCode(kGameGuid, certificate_) + "&userid=" + userId +
               "&password=" + codec::percentEncode(password) + "&email=";
    }
    std::string quickAccount() const {
        return "/gameservice/008-requestaccount?gguid=" + std::string(kGameGuid) +
               "&gamecode=" + codec::gameCode(kGameGuid, certificate_);
    }

  private:
    platform::testing::TempDirectory dir_;
    std::unique_ptr<server::Server> server_;
    std::vector<std::uint8_t> certificate_;
};

}  // namespace cloudd::testing

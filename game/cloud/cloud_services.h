#pragma once
// The web API calls the game's cloud component makes, behind one small interface: the
// SDK's item and account facades in the game (sdk_cloud_services.h), a recording double
// in tests. Each call answers once through its callback on the game thread, as the SDK's
// facades do (0 = success, the data a platform::Value in the std::any).
//
// Game thread: every call.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/sdk.h"

namespace cloud {
class CloudGame;
}

namespace game {

class CloudServices {
  public:
    using Connection = std::shared_ptr<cloud::CloudGame>;
    using Names = std::vector<std::string>;

    virtual ~CloudServices() = default;

    // ---- items (CloudItem) ----
    virtual void GetItemInstance(const Connection& game, const std::string& iguid,
                                 cloud::OnCallCompletionWithData cb, platform::Token token) = 0;
    virtual void GetItemClass(const Connection& game, const std::string& iguid,
                              cloud::OnCallCompletionWithData cb, platform::Token token) = 0;
    virtual void NewItemInstance(const Connection& game, const std::string& iguid,
                                 cloud::OnCallCompletionWithData cb, platform::Token token) = 0;
    virtual void SetItemInstanceAttribute(const Connection& game, const std::string& iguid,
                                          const std::string& id, const std::string& name,
                                          const std::string& value, cloud::OnCallCompletion cb,
                                          platform::Token token) = 0;
    virtual void SetItemInstanceAttribute(const Connection& game, const std::string& iguid,
                                          const std::string& id, const Names& names,
                                          const Names& values, cloud::OnCallCompletion cb,
                                          platform::Token token) = 0;
    virtual void DeleteItemInstance(const Connection& game, const std::string& iguid,
                                    const std::string& id, cloud::OnCallCompletion cb,
                                    platform::Token token) = 0;

    // ---- accounts and the web API (CloudSystem) ----
    // The engine environment, then the web API's host and scheme: before every login,
    // guest account and registration.
    virtual void SelectServer(const std::string& host, bool https) = 0;
    // A quick account: data {"userid", "passwd"} on success.
    virtual void ApplyNewUser(const std::string& gguid,
                              const std::vector<std::uint8_t>& certificate,
                              cloud::OnCallCompletionWithData cb, platform::Token token) = 0;
    virtual void ApplyNewUser(const std::string& gguid,
                              const std::vector<std::uint8_t>& certificate,
                              const std::string& userid, const std::string& passwd,
                              const std::string& email, cloud::OnCallCompletion cb,
                              platform::Token token) = 0;
    virtual void UpgradeUser(const Connection& game, const std::string& userid,
                             const std::string& passwd, const std::string& email,
                             cloud::OnCallCompletion cb, platform::Token token) = 0;
};

// The SDK's facades.
std::unique_ptr<CloudServices> makeSdkCloudServices();

}  // namespace game

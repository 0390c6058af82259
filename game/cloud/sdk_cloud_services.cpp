/*
 * Forwards the game's web API interface one to one to the SDK's static CloudItem and CloudSystem
 * calls. It holds no state and judges no result: the outcome reaches the caller through the
 * callback it passed in. Because callers see only CloudServices, a test can replace the whole
 * backend with a recording implementation.
 */
#include "game/cloud/cloud_services.h"
#include "sdk/sdk.h"

namespace game {
namespace {

class SdkCloudServices final : public CloudServices {
  public:
    // The callback receives a result code, the data and the token given here, so a caller can use
    // the token to tell its calls apart. Both are moved on, as this layer has no further use for
    // them.
    void GetItemInstance(const Connection& game, const std::string& iguid,
                         cloud::OnCallCompletionWithData cb, platform::Token token) override {
        cloud::CloudItem::GetItemInstance(game, iguid, std::move(cb), std::move(token));
    }
    void GetItemClass(const Connection& game, const std::string& iguid,
                      cloud::OnCallCompletionWithData cb, platform::Token token) override {
        cloud::CloudItem::GetItemClass(game, iguid, std::move(cb), std::move(token));
    }
    // The new instance's id comes back as the callback's data, unlike the attribute and delete
    // calls, which report a code alone.
    void NewItemInstance(const Connection& game, const std::string& iguid,
                         cloud::OnCallCompletionWithData cb, platform::Token token) override {
        cloud::CloudItem::NewItemInstance(game, iguid, std::move(cb), std::move(token));
    }
    void SetItemInstanceAttribute(const Connection& game, const std::string& iguid,
                                  const std::string& id, const std::string& name,
                                  const std::string& value, cloud::OnCallCompletion cb,
                                  platform::Token token) override {
        cloud::CloudItem::SetItemInstanceAttribute(game, iguid, id, name, value, std::move(cb),
                                                   std::move(token));
    }
    // names and values belong together by index: names[0] gets values[0]. Their lengths are not
    // compared here, so the caller must pass lists of equal size.
    void SetItemInstanceAttribute(const Connection& game, const std::string& iguid,
                                  const std::string& id, const Names& names, const Names& values,
                                  cloud::OnCallCompletion cb, platform::Token token) override {
        cloud::CloudItem::SetItemInstanceAttribute(game, iguid, id, names, values, std::move(cb),
                                                   std::move(token));
    }
    void DeleteItemInstance(const Connection& game, const std::string& iguid, const std::string& id,
                            cloud::OnCallCompletion cb, platform::Token token) override {
        cloud::CloudItem::DeleteItemInstance(game, iguid, id, std::move(cb), std::move(token));
    }
    // The one method without callback or token, so nothing reports back to the caller.
    // KelmEnvironment runs before the host and scheme are set; keep that order.
    void SelectServer(const std::string& host, bool https) override {
        cloud::CloudSystem::KelmEnvironment();
        cloud::CloudSystem::ServerProvider(host, https);
    }
    // This overload takes no user id or password, so its callback carries data; the one below is
    // given the account by the caller and reports only a code.
    void ApplyNewUser(const std::string& gguid, const std::vector<std::uint8_t>& certificate,
                      cloud::OnCallCompletionWithData cb, platform::Token token) override {
        cloud::CloudSystem::ApplyNewUser(gguid, certificate, std::move(cb), std::move(token));
    }
    void ApplyNewUser(const std::string& gguid, const std::vector<std::uint8_t>& certificate,
                      const std::string& userid, const std::string& passwd,
                      const std::string& email, cloud::OnCallCompletion cb,
                      platform::Token token) override {
        cloud::CloudSystem::ApplyNewUser(gguid, certificate, userid, passwd, email, std::move(cb),
                                         std::move(token));
    }
    // Works on the account of an open connection, which is why it takes no game id or certificate
    // as ApplyNewUser does.
    void UpgradeUser(const Connection& game, const std::string& userid, const std::string& passwd,
                     const std::string& email, cloud::OnCallCompletion cb,
                     platform::Token token) override {
        cloud::CloudSystem::UpgradeUser(game, userid, passwd, email, std::move(cb),
                                        std::move(token));
    }
};

}  // namespace

// The class is local to this file, so this factory is the only way to get one; the caller owns the
// result.
std::unique_ptr<CloudServices> makeSdkCloudServices() {
    return std::make_unique<SdkCloudServices>();
}

}  // namespace game

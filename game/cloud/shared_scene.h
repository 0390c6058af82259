#pragma once
// The shared scene every device enters after its login, and the store names read
// with it: the scene is created and launched once the connection is up; entering it
// registers the close-time notice "exitDP@", ends a reconnection, and asks for the DP
// once the prize data is in (the probability load asks too: whichever of the two
// finishes last sends the request that arrives). The store names are the attribute
// names of the account's store-key instance; a second login adds only names not yet
// listed.
//
// Game thread.

#include <cstdint>
#include <string>

#include "game/cloud/account_instance.h"

namespace cloud {
class CloudScene;
}
namespace platform {
class Value;
}

namespace game {

class Dunvel;

class SharedScene {
  public:
    explicit SharedScene(Dunvel& owner) : owner_(owner) {}

    // CloudLaunch(0) and EnterSceneBtn: a new scene on the connection, launched.
    void create();
    void onEntered(std::int32_t code, cloud::CloudScene& scene);
    // "getDP@<poid>%<user id>" on the scene (dropped there until it is entered).
    void askForDp();

    void readStoreNames();
    void onStoreNames(std::int32_t code, const platform::Value& data);
    void createStoreNames();
    void onStoreNamesCreated(std::int32_t code);

  private:
    Dunvel& owner_;
    AccountInstance instance_{"store-key instance (store names)"};
};

}  // namespace game

#pragma once
// The account requests of the login screen: a guest (quick) account, which fills the
// login form and logs in only when the player then taps the login button; a
// registration, whose failure shows the reason the backend gave; and the upgrade of a
// logged-in guest account to a full one. Each selects the server first (as a login
// does) and shows the busy overlay until its answer.
//
// Game thread.

#include <cstdint>
#include <string>

namespace platform {
class Value;
}

namespace game {

class Dunvel;

class AccountRequests {
  public:
    explicit AccountRequests(Dunvel& owner) : owner_(owner) {}

    void requestGuest();  // 遊客登入
    void askForGuest();   // QuickUser
    void onGuest(std::int32_t code, const platform::Value& data);
    void requestRegistration();  // 註冊
    void askForRegistration();   // NewUser
    void onRegistered(std::int32_t code);
    void upgrade(const std::string& userID, const std::string& password, const std::string& mail);
    void onUpgraded(std::int32_t code);

    // The text a failed registration shows; nullptr for a code without one.
    static const char* registrationFailureText(std::int32_t code);

  private:
    bool selectServer();
    Dunvel& owner_;
};

}  // namespace game

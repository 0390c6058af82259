#pragma once
// The account the device remembers from its last successful login, so the next start
// logs in without the form: the user id in the preferences under "帳號", the password in
// the protected credential storage under "密碼" (never in the preferences, never in a
// log). A logout leaves both empty.
//
// Game thread.

#include <string>
#include <string_view>

namespace platform {
class Preferences;
class SecretStore;
}  // namespace platform

namespace game {

class RememberedAccount {
  public:
    static constexpr std::string_view kAccountKey = "帳號";
    static constexpr std::string_view kPasswordKey = "密碼";

    RememberedAccount(platform::Preferences& preferences, platform::SecretStore& secrets)
        : preferences_(preferences), secrets_(secrets) {}

    struct Account {
        std::string userId;
        std::string password;
    };
    // Empty texts for what is not stored.
    Account load() const;
    // Stores both and writes the preferences at once.
    void save(std::string_view userId, std::string_view password);
    // Empty account, no password.
    void forget();

  private:
    platform::Preferences& preferences_;
    platform::SecretStore& secrets_;
};

}  // namespace game

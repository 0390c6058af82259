/*
 * Keeps one login across two stores, the user id in the preferences and the password in the secret
 * store, under keys that load, save and forget share.
 */
#include "game/cloud/remembered_account.h"

#include "platform/log/log.h"
#include "platform/prefs/preferences.h"
#include "platform/secret/secret_store.h"

namespace game {

RememberedAccount::Account RememberedAccount::load() const {
    Account account;
    account.userId = preferences_.getString(kAccountKey);
    // A missing password becomes "", so a user id can come back without one.
    account.password = secrets_.load(kPasswordKey).value_or("");
    return account;
}

void RememberedAccount::save(std::string_view userId, std::string_view password) {
    preferences_.setString(kAccountKey, userId);
    // A failed write is only logged; the password is stored regardless.
    if (!preferences_.save()) {
        platform::log::warning("the remembered account could not be written");
    }
    // The secret store logs its own failed step, never the secret.
    secrets_.store(kPasswordKey, password);
}

void RememberedAccount::forget() {
    preferences_.setString(kAccountKey, "");
    if (!preferences_.save()) {
        platform::log::warning("the forgotten account could not be written");
    }
    secrets_.erase(kPasswordKey);
}

}  // namespace game

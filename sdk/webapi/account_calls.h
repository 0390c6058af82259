#pragma once
// The account web calls: registration of a new account, a generated quick account, and
// the upgrade of a logged-in quick account. Each runs on a worker thread, blocks until
// its reply is read, never throws, and returns 0 on success; -1 when the request or
// its reply failed (description in _APIERR_::Message); -2 when the reply's `player`
// lacked "OK" (any case) or, for the quick account, `Userid` or `Pwd`; -3 when the
// reply had neither `player` nor `err`; else the reply's error number.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace cloud::webapi {

// `gamecode` is the game code (FormalFormatGamecode) already computed. Builds and keeps
// URLNEWUSER from the configured domain while the locator has not filled it.
std::int32_t blisteracde(const std::string& gguid, const std::string& gamecode,
                         const std::string& userid, const std::string& passwd,
                         const std::string& email, const std::stop_token& stop = {});

// The generated user id and password on success. Builds URLGETNEWUSER like the above.
std::int32_t blisteracde2(const std::string& gguid, const std::string& gamecode,
                          std::optional<std::string>& userid, std::optional<std::string>& passwd,
                          const std::stop_token& stop = {});

// With the session of the logged-in quick account (`ak`: the 48-character access key).
std::int32_t UpgradeUser(const std::string& gguid, const std::string& userid,
                         const std::string& passwd, const std::string& email,
                         const std::string& srv, const std::string& ssn, const std::string& ak,
                         const std::stop_token& stop = {});

}  // namespace cloud::webapi

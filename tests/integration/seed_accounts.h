#pragma once
// The shipped seed's accounts as cloudd applied them: a password (or a merchant's store
// key) is the one its variable names when that is set and not empty, else the seed's.

#include <string>

namespace integration {

// The password of the seeded account or merchant `userid`; throws when the seed has none.
std::string seededPassword(const std::string& userid);
// The key of the store `store`'s merchant; throws when no merchant serves it.
std::string seededStoreKey(const std::string& store);

}  // namespace integration

/*
 * Keeps one process-wide text value behind a mutex; a reader gets a copy, so a later write cannot
 * change what it already holds.
 */
#include "sdk/webapi/server_time.h"

namespace cloud {

std::optional<std::string> _ServerTimeStore::ServerTime() const {
    std::lock_guard guard(lock_);
    return serverTime_;
}

void _ServerTimeStore::setServerTime(std::optional<std::string> value) {
    std::lock_guard guard(lock_);
    serverTime_ = std::move(value);
}

_ServerTimeStore& _ServerTime_::instance() {
    static _ServerTimeStore* const store = new _ServerTimeStore();  // never destroyed, by design
    return *store;
}

}  // namespace cloud

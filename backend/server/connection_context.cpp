/*
 * Keeps one pointer per thread; each scope saves the pointer it replaces and restores it on
 * destruction, so nested scopes must end in reverse order.
 */
#include "backend/server/connection_context.h"

namespace cloudd::server {

namespace {
thread_local const ConnectionContext* current = nullptr;
}  // namespace

const ConnectionContext* currentConnection() {
    return current;
}

ConnectionScope::ConnectionScope(const ConnectionContext* context) : previous_(current) {
    current = context;
}

ConnectionScope::~ConnectionScope() {
    current = previous_;
}

}  // namespace cloudd::server

/*
 * Ties each component type to the name the registry knows it by; these strings are separate from
 * the C++ class names.
 */
#include "game/cloud/registration.h"

#include "game/cloud/dunvel.h"
#include "game/cloud/key_login_screen.h"
#include "game/cloud/login_logout.h"
#include "platform/engine/data/component_registry.h"

namespace game {

void registerCloudComponents(platform::engine::data::ComponentRegistry& registry) {
    registry.add<Dunvel>("Dunvel");
    registry.add<登入登出>("登入登出");
    registry.add<KeyLoginScreen>("KeyLoginScreen");
}

}  // namespace game

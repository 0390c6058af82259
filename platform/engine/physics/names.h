#pragma once
// The layers and tags the game's scenes and code rely on.

#include <string_view>

#include "platform/engine/data/layers.h"

namespace platform::engine::physics {

using data::LayerMask;

namespace layers {
inline constexpr int kDefault = data::LayerTable::kDefault;
inline constexpr int kPlayer = data::LayerTable::kPlayer;
inline constexpr int kEnemy = data::LayerTable::kEnemy;
}  // namespace layers

namespace tags {
inline constexpr std::string_view kCharacter = "Character";
inline constexpr std::string_view kFloor = "floor";
}  // namespace tags

}  // namespace platform::engine::physics

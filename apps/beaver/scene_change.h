#pragma once
// What the game's screens share until the scene flow of the battle issue takes over:
// leaving for another scene with the button sound, and starting a scene's music unless
// it already plays. Game thread.

#include "platform/engine/data/assets.h"

namespace platform::engine {
class Component;
}

namespace beaver {

// The button sound, then a load of scene `buildIndex` at the end of this turn.
void switchScene(platform::engine::Component& from, int buildIndex);

// Starts `clip` as the music through the GameManager, unless it is playing already.
void playSceneMusic(const platform::engine::data::AudioClip& clip);

}  // namespace beaver

/*
 * Gives the screens their button sound and scene music through the GameManager; without one,
 * switchScene still changes the scene, but silently, and playSceneMusic does nothing.
 */
#include "apps/beaver/scene_change.h"

#include "game/progression/game_manager.h"
#include "platform/engine/audio/audio_player.h"
#include "platform/engine/component.h"
#include "platform/engine/engine.h"

namespace beaver {

void switchScene(platform::engine::Component& from, int buildIndex) {
    if (game::GameManager* manager = game::GameManager::instance) {
        manager->按鈕MC();
    }
    from.engine().loadScene(buildIndex);
}

void playSceneMusic(const platform::engine::data::AudioClip& clip) {
    game::GameManager* manager = game::GameManager::instance;
    if (manager == nullptr || clip.empty()) {
        return;
    }
    const auto* music = manager->BgmAudioSource.get();
    // A clip of the same name at volume 0 does not count as playing, so it is started again.
    if (music != nullptr && music->isPlaying() && music->clip().name == clip.name &&
        music->volume() > 0) {
        return;
    }
    manager->Bgm(clip);
}

}  // namespace beaver

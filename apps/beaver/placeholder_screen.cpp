/*
 * Starts the menu music when a GameManager exists and leads back to backScene, a field the scene
 * data can set, so one class serves placeholders with different ways back.
 */
#include "apps/beaver/placeholder_screen.h"

#include "apps/beaver/scene_change.h"
#include "game/progression/game_manager.h"
#include "platform/engine/data/fields.h"

namespace beaver {

void PlaceholderScreen::describe(data::Fields<PlaceholderScreen>& f) {
    f("backScene", &PlaceholderScreen::backScene).method("Back", &PlaceholderScreen::Back);
}

void PlaceholderScreen::onStart() {
    if (const game::GameManager* manager = game::GameManager::instance) {
        playSceneMusic(manager->bgm);
    }
}

void PlaceholderScreen::Back() {
    switchScene(*this, backScene);
}

}  // namespace beaver

/*
 * Runs the title from scene start to scene change: onStart fills in the version and starts the
 * music, and StartGame hands over to the leave routine, which calls BgmSwitch every turn for 0.7 s
 * and then loads scene 1. The label and the manager are both optional; without them the screen
 * still leaves.
 */
#include "apps/beaver/title_screen.h"

#include "apps/beaver/scene_change.h"
#include "game/progression/game_manager.h"
#include "platform/engine/data/fields.h"
#include "platform/engine/engine.h"
#include "platform/engine/ui/text.h"

namespace beaver {

void TitleScreen::describe(data::Fields<TitleScreen>& f) {
    f("versionText", &TitleScreen::versionText).method("StartGame", &TitleScreen::StartGame);
}

void TitleScreen::onStart() {
    if (versionText) {
        versionText->setText("版本 " BEAVER_VERSION);
    }
    if (const game::GameManager* manager = game::GameManager::instance) {
        playSceneMusic(manager->前言bgm);
    }
}

void TitleScreen::StartGame() {
    if (leaving_) {
        return;
    }
    leaving_ = true;
    if (game::GameManager* manager = game::GameManager::instance) {
        manager->按鈕MC();
    }
    startRoutine(leave());
}

platform::engine::Routine TitleScreen::leave() {
    // The prologue music fades towards the menu music while the scene is left.
    const double until = time().time() + kLeaveSeconds;
    while (time().time() < until) {
        // Looked up again each turn, so no manager pointer is held across the co_await.
        if (game::GameManager* manager = game::GameManager::instance) {
            manager->BgmSwitch(manager->bgm);
        }
        co_await platform::engine::nextTurn();
    }
    engine().loadScene(kHomeScene);
}

}  // namespace beaver

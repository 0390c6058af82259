/*
 * Runs the home scene: at its start it either goes on to the store's desk or starts the menu
 * music, and its two bound methods answer the buttons. ComingSoon keeps one closing routine at a
 * time in closing_, so an earlier tap cannot hide the notice of a later one.
 */
#include "apps/beaver/home_screen.h"

#include "apps/beaver/scene_change.h"
#include "game/cloud/game_cloud_setup.h"
#include "game/progression/game_manager.h"
#include "platform/engine/data/fields.h"
#include "platform/engine/engine.h"
#include "platform/engine/ui/panel.h"
#include "platform/engine/ui/text.h"

namespace beaver {

void HomeScreen::describe(data::Fields<HomeScreen>& f) {
    f("comingSoonPanel", &HomeScreen::comingSoonPanel)("comingSoonText",
                                                       &HomeScreen::comingSoonText)(
        "comingSoonSeconds", &HomeScreen::comingSoonSeconds)("merchantScene",
                                                             &HomeScreen::merchantScene)
        .method("OpenScene", &HomeScreen::OpenScene)
        .method("ComingSoon", &HomeScreen::ComingSoon);
}

void HomeScreen::onStart() {
    // A store's device has no player's home: its home is the store's desk.
    if (const game::GameCloudSetup* setup = game::GameCloudSetup::find(engine());
        setup != nullptr && setup->merchantDevice()) {
        engine().loadScene(merchantScene);
        // The load is only requested above, so without this return the menu music would still
        // start on a store's device.
        return;
    }
    if (const game::GameManager* manager = game::GameManager::instance) {
        playSceneMusic(manager->bgm);
    }
}

void HomeScreen::OpenScene(int buildIndex) {
    switchScene(*this, buildIndex);
}

void HomeScreen::ComingSoon(const std::string& what) {
    if (game::GameManager* manager = game::GameManager::instance) {
        manager->按鈕MC();
    }
    if (comingSoonText) {
        comingSoonText->setText("「" + what + "」即將推出");
    }
    if (comingSoonPanel) {
        comingSoonPanel->show();
    }
    // Each tap shows the notice for the whole time again.
    stopRoutine(closing_);
    // With the default of 1.6 s, taps at 0 and 1.0 s close the notice at 2.6 s; had the first
    // routine gone on, it would hide it at 1.6 s.
    closing_ = startRoutine(closeComingSoon());
}

platform::engine::Routine HomeScreen::closeComingSoon() {
    co_await platform::engine::waitSeconds(comingSoonSeconds);
    // Tested again after the wait, since the panel may have gone in the meantime.
    if (comingSoonPanel) {
        comingSoonPanel->hide();
    }
}

}  // namespace beaver

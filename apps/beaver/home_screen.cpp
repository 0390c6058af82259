#include "apps/beaver/home_screen.h"

#include "apps/beaver/scene_change.h"
#include "game/progression/game_manager.h"
#include "platform/engine/data/fields.h"
#include "platform/engine/ui/panel.h"
#include "platform/engine/ui/text.h"

namespace beaver {

void HomeScreen::describe(data::Fields<HomeScreen>& f) {
    f("comingSoonPanel", &HomeScreen::comingSoonPanel)(
        "comingSoonText", &HomeScreen::comingSoonText)("comingSoonSeconds",
                                                       &HomeScreen::comingSoonSeconds)
        .method("OpenScene", &HomeScreen::OpenScene)
        .method("ComingSoon", &HomeScreen::ComingSoon);
}

void HomeScreen::onStart() {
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
    closing_ = startRoutine(closeComingSoon());
}

platform::engine::Routine HomeScreen::closeComingSoon() {
    co_await platform::engine::waitSeconds(comingSoonSeconds);
    if (comingSoonPanel) {
        comingSoonPanel->hide();
    }
}

}  // namespace beaver

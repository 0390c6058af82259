/*
 * Shows GameManager's values in menu texts, each only when its flag and its text are both set.
 * Stamina and experience texts are handed to GameManager to fill, while the carrot count is
 * written here.
 */
#include "game/progression/consumption_value.h"

#include <string>

#include "game/progression/game_manager.h"
#include "platform/engine/data/fields.h"
#include "platform/engine/ui/text.h"

namespace game {

void ConsumptionValue::describe(data::Fields<ConsumptionValue>& f) {
    f("統率力", &ConsumptionValue::統率力)("XP", &ConsumptionValue::XP)(
        "胡蘿蔔", &ConsumptionValue::胡蘿蔔)("統率力text", &ConsumptionValue::統率力text)(
        "XPtext", &ConsumptionValue::XPtext)("胡蘿蔔text", &ConsumptionValue::胡蘿蔔text);
}

void ConsumptionValue::onCreate() {
    const GameManager* manager = GameManager::instance;
    // GameManager must already exist at this point, because no later step writes the carrots.
    if (胡蘿蔔 && manager != nullptr && 胡蘿蔔text) {
        胡蘿蔔text->setText(std::to_string(manager->胡蘿蔔));
    }
}

void ConsumptionValue::onFixedUpdate() {
    const GameManager* manager = GameManager::instance;
    if (manager == nullptr) {
        return;
    }
    if (統率力 && 統率力text) {
        manager->Update統帥力(*統率力text);
    }
    if (XP && XPtext) {
        manager->UpdateXP(*XPtext);
    }
}

}  // namespace game

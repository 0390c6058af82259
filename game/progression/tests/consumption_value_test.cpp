// The menu display of stamina, experience and carrots, built from scene data.

#include "game/progression/consumption_value.h"

#include <gtest/gtest.h>

#include "game/progression/registration.h"
#include "game/progression/tests/progression_fixture.h"
#include "platform/engine/data/component_registry.h"
#include "platform/engine/data/data_loader.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/ui_data.h"

namespace game::testing {
namespace {

// Builds a menu scene from JSON. Both sets of component types are registered before the loader is
// made, and root and registry are declared ahead of loader so that they outlive it.
class ConsumptionValueTest : public ProgressionTest {
  protected:
    ConsumptionValueTest() {
        platform::engine::ui::registerUiComponents(registry);
        registerProgressionComponents(registry);
        // XpOnly links both texts to its own Text but sets only the XP flag, so that Text must end
        // up showing experience and not stamina.
        platform::testing::writeText(root / "menu.json", R"({"objects": [
            {"name": "Stamina", "components": [{"type": "Text", "fields": {"text": "-"}}]},
            {"name": "Xp", "components": [{"type": "Text", "fields": {"text": "-"}}]},
            {"name": "Carrots", "components": [{"type": "Text", "fields": {"text": "-"}}]},
            {"name": "Bar", "components": [{"type": "ConsumptionValue", "fields": {
                "統率力": true, "XP": true, "胡蘿蔔": true, "統率力text": {"object": "Stamina"},
                "XPtext": {"object": "Xp"}, "胡蘿蔔text": {"object": "Carrots"}}}]},
            {"name": "XpOnly", "components": [{"type": "Text", "fields": {"text": "-"}},
                {"type": "ConsumptionValue", "fields": {"XP": true,
                 "統率力text": {"object": "XpOnly"}, "XPtext": {"object": "XpOnly"}}}]}
        ]})");
        loader = platform::engine::data::DataLoader::create(registry, root.path());
    }
    // The object must exist and carry a Text, because neither look-up is checked for null.
    std::string textOf(const char* object) {
        return engine().findObject(object)->getComponent<platform::engine::ui::Text>()->text();
    }

    platform::testing::TempDirectory root;
    platform::engine::data::ComponentRegistry registry;
    std::shared_ptr<platform::engine::data::DataLoader> loader;
};

TEST_F(ConsumptionValueTest, StaminaAndExperienceFollowEachStepCarrotsAreWrittenOnce) {
    // The manager gets its values before the scene is built, because the carrots are read as the
    // display is created.
    GameManager& manager = addGameManager();
    manager.CurrentStamina = 12;
    manager.xp = 120;
    manager.胡蘿蔔 = 45;
    loader->instantiateScene(engine(), "menu.json");
    EXPECT_EQ(textOf("Carrots"), "45") << "written when created";
    // Stamina and experience are written in a step, so their texts are checked only after one has
    // run.
    step();
    EXPECT_EQ(textOf("Stamina"), "12/30");
    EXPECT_EQ(textOf("Xp"), "XP:120");

    manager.CurrentStamina = 7;
    manager.xp = 9'999'999;
    manager.胡蘿蔔 = 1500;
    step();
    EXPECT_EQ(textOf("Stamina"), "7/30");
    EXPECT_EQ(textOf("Xp"), "XP:9999999");
    // The manager holds 1500 by now, yet the text keeps the 45 from creation.
    EXPECT_EQ(textOf("Carrots"), "45");
    EXPECT_EQ(textOf("XpOnly"), "XP:9999999") << "only the flagged values are written";
}

}  // namespace
}  // namespace game::testing

#pragma once
// A headless engine with a UI system and a driver, and small builders for the objects
// the tests tap.

#include <gtest/gtest.h>

#include <string>

#include "platform/engine/game_object.h"
#include "platform/engine/headless_runner.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/ui_driver.h"
#include "platform/engine/ui/ui_rect.h"
#include "platform/engine/ui/ui_system.h"

namespace platform::engine::ui::testing {

class UiTest : public ::testing::Test {
  protected:
    HeadlessRunner runner;
    UiSystem& ui = UiSystem::install(runner.engine(), {800, 600});
    UiDriver driver{runner};

    Engine& engine() { return runner.engine(); }

    GameObject& canvas(const std::string& name = "Canvas", int sortOrder = 0) {
        GameObject& object = engine().createObject(name);
        object.addComponent<Canvas>().sortOrder = sortOrder;
        return object;
    }
    // An element centred at `centre` (canvas units, anchored at the parent's bottom-left).
    GameObject& element(GameObject& parent, const std::string& name, Vec2 centre, Vec2 size) {
        GameObject& object = engine().createObject(name, &parent);
        auto& rect = object.addComponent<UiRect>();
        rect.anchorMin = rect.anchorMax = {0, 0};
        rect.anchoredPosition = centre;
        rect.sizeDelta = size;
        return object;
    }
    // A button with a picture, counting its clicks in `clicks`.
    Button& button(GameObject& parent, const std::string& name, Vec2 centre, Vec2 size,
                   int& clicks) {
        GameObject& object = element(parent, name, centre, size);
        object.addComponent<Image>();
        auto& added = object.addComponent<Button>();
        added.onClick.attach([&clicks] { ++clicks; }).release();
        return added;
    }
    Image& cover(GameObject& parent, const std::string& name, Vec2 centre, Vec2 size) {
        return element(parent, name, centre, size).addComponent<Image>();
    }
};

}  // namespace platform::engine::ui::testing

/*
 * Plays a player's gestures on a headless engine by queueing input events and stepping the runner
 * so that the UI system handles them. A path is resolved to an object and then to the centre of
 * its rectangle, which becomes the position of the event. Results are read after a step, since a
 * queued event has no effect before it.
 */
#include "platform/engine/ui/ui_driver.h"

#include "platform/engine/game_object.h"
#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/object_path.h"
#include "platform/engine/ui/ui_rect.h"
#include "platform/engine/ui/ui_system.h"

namespace platform::engine::ui {

// Keeps a reference to the runner and a pointer to the system, so the runner and its engine must
// outlive the driver.
UiDriver::UiDriver(HeadlessRunner& runner)
    : runner_(runner), system_(&UiSystem::install(runner.engine())) {}

GameObject* UiDriver::find(std::string_view path) const {
    return findObjectByPath(runner_.engine(), path);
}

GameObject& UiDriver::require(std::string_view path) const {
    if (GameObject* object = findObjectByPath(runner_.engine(), path)) {
        return *object;
    }
    throw std::invalid_argument("ui driver: " + missingPartOf(runner_.engine(), path));
}

Vec2 UiDriver::centreOf(std::string_view path) const {
    return canvasRectOf(require(path)).center();
}

GameObject* UiDriver::click(std::string_view path) {
    return tapAt(centreOf(path));
}

GameObject* UiDriver::tapAt(Vec2 point) {
    // Both events are queued before the step, so one turn handles the press and the release. The
    // system forgets the last click at the start of a frame, so an older click isn't returned.
    system_->push(InputEvent::pointerDown(point));
    system_->push(InputEvent::pointerUp(point));
    runner_.step();
    return system_->lastClicked();
}

void UiDriver::drag(std::string_view path, Vec2 delta, int steps) {
    const Vec2 start = centreOf(path);
    // At least one move is made, which also keeps the division below from having a zero divisor.
    steps = std::max(steps, 1);
    system_->push(InputEvent::pointerDown(start));
    runner_.step();
    for (int i = 1; i <= steps; ++i) {
        // Positions are worked out from the start, so rounding doesn't add up. A delta of (100, 0)
        // in 4 steps moves to 25, 50, 75 and 100 beyond it.
        const float f = static_cast<float>(i) / static_cast<float>(steps);
        system_->push(InputEvent::pointerMove({start.x + delta.x * f, start.y + delta.y * f}));
        runner_.step();
    }
    system_->push(InputEvent::pointerUp(start + delta));
    runner_.step();
}

bool UiDriver::type(std::string_view path, std::string_view utf8) {
    GameObject& field = require(path);
    click(path);
    // Read between the tap and the typing. The text is sent either way, and goes to whatever has
    // the focus.
    const bool focused = system_->selected() == &field;
    system_->push(InputEvent::typed(std::string(utf8)));
    runner_.step();
    return focused;
}

void UiDriver::pressKey(Key key) {
    system_->push(InputEvent::keyDown(key));
    runner_.step();
}

void UiDriver::select(std::string_view path) {
    system_->setSelected(&require(path));
    runner_.step();
}

bool UiDriver::choose(std::string_view path, int index) {
    auto* dropdown = require(path).getComponent<Dropdown>();
    if (dropdown == nullptr) {
        throw std::invalid_argument("ui driver: '" + std::string(path) + "' is no drop-down list");
    }
    if (!dropdown->expanded()) {
        click(path);
    }
    // Fetched after the tap above, which may have just opened the list. An index outside it
    // returns false without a second tap.
    const auto items = dropdown->itemObjects();
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) {
        return false;
    }
    tapAt(canvasRectOf(*items[static_cast<std::size_t>(index)]).center());
    return dropdown->value() == index;
}

}  // namespace platform::engine::ui

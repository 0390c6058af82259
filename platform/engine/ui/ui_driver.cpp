#include "platform/engine/ui/ui_driver.h"

#include <fmt/format.h>

#include "platform/engine/game_object.h"
#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/ui_rect.h"
#include "platform/engine/ui/ui_system.h"

namespace platform::engine::ui {
namespace {

std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return parts;
}

GameObject* childNamed(const GameObject& parent, std::string_view name) {
    for (GameObject* child : parent.children()) {
        if (!child->isDestroyed() && child->name() == name) {
            return child;
        }
    }
    return nullptr;
}

GameObject* rootNamed(Engine& engine, std::string_view name) {
    for (GameObject* root : engine.hierarchyRoots()) {
        if (root->name() == name) {
            return root;
        }
    }
    // Hidden roots are left out of the hierarchy listing but can still be driven.
    GameObject* any = engine.findObject(name);
    return any != nullptr && any->parent() == nullptr ? any : nullptr;
}

}  // namespace

UiDriver::UiDriver(HeadlessRunner& runner)
    : runner_(runner), system_(&UiSystem::install(runner.engine())) {}

GameObject* UiDriver::find(std::string_view path) const {
    const auto parts = splitPath(path);
    if (parts.empty()) {
        return nullptr;
    }
    GameObject* object = rootNamed(runner_.engine(), parts.front());
    for (std::size_t i = 1; object != nullptr && i < parts.size(); ++i) {
        object = childNamed(*object, parts[i]);
    }
    return object;
}

GameObject& UiDriver::require(std::string_view path) const {
    const auto parts = splitPath(path);
    std::string walked;
    GameObject* object = nullptr;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        object = i == 0 ? rootNamed(runner_.engine(), parts[i]) : childNamed(*object, parts[i]);
        if (object == nullptr) {
            const std::string where =
                i == 0 ? std::string("at the root") : fmt::format("under '{}'", walked);
            throw std::invalid_argument(
                fmt::format("ui driver: no object '{}' {} (path '{}')", parts[i], where, path));
        }
        if (i > 0) {
            walked.push_back('/');
        }
        walked.append(parts[i]);
    }
    if (object == nullptr) {
        throw std::invalid_argument("ui driver: empty path");
    }
    return *object;
}

Vec2 UiDriver::centreOf(std::string_view path) const {
    return canvasRectOf(require(path)).center();
}

GameObject* UiDriver::click(std::string_view path) {
    return tapAt(centreOf(path));
}

GameObject* UiDriver::tapAt(Vec2 point) {
    system_->push(InputEvent::pointerDown(point));
    system_->push(InputEvent::pointerUp(point));
    runner_.step();
    return system_->lastClicked();
}

void UiDriver::drag(std::string_view path, Vec2 delta, int steps) {
    const Vec2 start = centreOf(path);
    steps = std::max(steps, 1);
    system_->push(InputEvent::pointerDown(start));
    runner_.step();
    for (int i = 1; i <= steps; ++i) {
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
    const auto items = dropdown->itemObjects();
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) {
        return false;
    }
    tapAt(canvasRectOf(*items[static_cast<std::size_t>(index)]).center());
    return dropdown->value() == index;
}

}  // namespace platform::engine::ui

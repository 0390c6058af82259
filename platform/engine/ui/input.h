#pragma once
// The input model the front ends feed to the UI: pointer presses, moves and releases in
// canvas units (see geometry.h), keys, and typed text. A mouse is pointer 0; each touch
// finger is its own pointer.

#include <cstddef>
#include <string>

#include "platform/engine/ui/geometry.h"

namespace platform::engine::ui {

enum class Key { backspace, del, enter, escape, tab, left, right, up, down, home, end };
inline constexpr std::size_t kKeyCount = 11;

struct InputEvent {
    enum class Type { pointerDown, pointerMove, pointerUp, key, text };

    Type type = Type::pointerMove;
    int pointerId = 0;
    Vec2 position;         // pointer events
    Key key = Key::enter;  // key events
    std::string text;      // text events: UTF-8 as typed (no control characters)

    static InputEvent pointerDown(Vec2 at, int pointer = 0) {
        return {Type::pointerDown, pointer, at, Key::enter, {}};
    }
    static InputEvent pointerMove(Vec2 at, int pointer = 0) {
        return {Type::pointerMove, pointer, at, Key::enter, {}};
    }
    static InputEvent pointerUp(Vec2 at, int pointer = 0) {
        return {Type::pointerUp, pointer, at, Key::enter, {}};
    }
    static InputEvent keyDown(Key key) { return {Type::key, 0, {}, key, {}}; }
    static InputEvent typed(std::string text) {
        return {Type::text, 0, {}, Key::enter, std::move(text)};
    }
};

}  // namespace platform::engine::ui

#pragma once
// Drives the UI of a headless engine the way a player would: taps, drags, typing and
// choices aimed at objects named by path ("Canvas/Panel/OkButton": a root object, then
// children by name). Every gesture goes through the real input queue and hit-testing, so
// what covers the target (a mask, an overlay, a closer panel) takes the tap instead.
// Each call runs the turns the gesture needs. Game thread (the runner's).

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/engine/headless_runner.h"
#include "platform/engine/ui/input.h"

namespace platform::engine::ui {

class UiSystem;

class UiDriver {
  public:
    // Installs a UI system on the runner's engine when it has none.
    explicit UiDriver(HeadlessRunner& runner);

    // The live object at `path`, or nullptr. Inactive objects are found too.
    GameObject* find(std::string_view path) const;
    // As find, but throws std::invalid_argument naming the path and the missing part.
    GameObject& require(std::string_view path) const;

    // Centre of the object's rectangle, in canvas units.
    Vec2 centreOf(std::string_view path) const;
    // Press and release at the centre of `path` within one turn. Returns the object whose
    // click handler took the click: the target (or its control parent) when nothing
    // covered it, something else or nullptr when it was covered or disabled.
    GameObject* click(std::string_view path);
    GameObject* tapAt(Vec2 point);
    // Press at the centre of `path`, move by `delta` in `steps` moves (one turn each),
    // release.
    void drag(std::string_view path, Vec2 delta, int steps = 4);
    // Taps the field to focus it, then types `utf8` (one turn). Returns whether the field
    // had the focus when the text arrived.
    bool type(std::string_view path, std::string_view utf8);
    void pressKey(Key key);
    // Gives the focus to `path` (as game code does), one turn.
    void select(std::string_view path);
    // Opens the drop-down list at `path` and taps its entry `index`. Returns whether the
    // drop-down's choice is then `index`.
    bool choose(std::string_view path, int index);

    UiSystem& system() const { return *system_; }

  private:
    HeadlessRunner& runner_;
    UiSystem* system_;
};

}  // namespace platform::engine::ui

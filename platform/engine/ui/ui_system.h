#pragma once
// The UI's input side: front ends (and the headless driver) queue input events here; at
// the start of each frame, before the components' onUpdate, the queue is worked off:
// taps are hit-tested against the draw order (draw_order.h) and delivered as clicks,
// drags and focus changes to the handlers of events.h, keys and text to the focused
// object. It also holds the selection focus and the logical screen size.
//
// Tap rules. A press selects the nearest control (Selectable) above the hit object, or
// clears the focus when it lands elsewhere. A release over the same click handler that
// took the press is a click, unless the pointer dragged: once it moves dragThreshold
// from where it went down over something that takes drags, the drag begins and the
// press can no longer click.
//
// Game thread only, like the engine it is added to.

#include <array>
#include <deque>
#include <map>
#include <string>

#include "platform/engine/ref.h"
#include "platform/engine/subsystem.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/events.h"
#include "platform/engine/ui/input.h"

namespace platform::engine {
class GameObject;
}

namespace platform::engine::ui {

class UiSystem final : public Subsystem {
  public:
    explicit UiSystem(Vec2 logicalSize = kDefaultLogicalSize) : logicalSize_(logicalSize) {}

    // The engine's UI system, added with `logicalSize` when it has none yet.
    static UiSystem& install(Engine& engine, Vec2 logicalSize = kDefaultLogicalSize);
    static UiSystem* find(Engine& engine);

    // The fixed logical resolution every canvas covers, in canvas units.
    Vec2 logicalSize() const { return logicalSize_; }
    float dragThreshold = 5;  // canvas units

    // Queues an event for the next frame.
    void push(InputEvent event) { queue_.push_back(std::move(event)); }
    std::size_t pendingEvents() const { return queue_.size(); }

    // ---- the selection focus ----
    GameObject* selected() const { return selected_.get(); }
    // Tells the old object's selection listeners onDeselect, then the new one's onSelect;
    // nothing when it is already selected. Refused, with a warning, from inside those
    // notifications.
    void setSelected(GameObject* object);

    // ---- what the last frame saw ----
    // The object whose click handler took the last click (nullptr after a frame
    // without one), and the object the last press hit.
    GameObject* lastClicked() const { return lastClicked_.get(); }
    GameObject* lastPressHit() const { return lastPressHit_.get(); }
    // Keys pressed in the current frame (valid during onUpdate).
    bool wasPressed(Key key) const { return keysThisFrame_[static_cast<std::size_t>(key)]; }
    // The front-most object catching touches at `point` now.
    GameObject* objectAt(Vec2 point) const;
    // A pointer went down on `object`'s click handler, has not dragged, and is over it
    // now: a release would click it.
    bool isPressing(const GameObject& object) const;

    void beginFrame(Engine& engine) override;
    void sceneLoaded(Engine& engine, const SceneInfo& scene) override;

  private:
    struct Pointer {
        Ref<GameObject> pressHandler;  // took the press, may get the click
        Ref<GameObject> dragHandler;   // would take a drag
        Vec2 pressPosition;
        Vec2 lastPosition;
        bool dragging = false;
    };

    void handle(Engine& engine, const InputEvent& event);
    void pointerDown(Engine& engine, const InputEvent& event);
    void pointerMove(const InputEvent& event);
    void pointerUp(Engine& engine, const InputEvent& event);
    void key(Key key);
    void text(const std::string& utf8);

    Vec2 logicalSize_;
    std::deque<InputEvent> queue_;
    std::map<int, Pointer> pointers_;
    Ref<GameObject> selected_;
    bool notifying_ = false;
    Ref<GameObject> lastClicked_;
    Ref<GameObject> lastPressHit_;
    std::array<bool, kKeyCount> keysThisFrame_{};
    Engine* engine_ = nullptr;
};

}  // namespace platform::engine::ui

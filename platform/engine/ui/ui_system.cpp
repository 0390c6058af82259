/*
 * Turns queued input into focus changes, clicks, drags, key presses and text for components. Once
 * a frame the queue is emptied and each event handled in order. A press is hit-tested against the
 * draw order and remembered by pointer id with its click and drag handlers; later moves and the
 * release look that record up and decide between a drag and a click. Keys and text go to the
 * focused object, which a press or setSelected chooses.
 */
#include "platform/engine/ui/ui_system.h"

#include <cmath>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/draw_order.h"
#include "platform/engine/ui/selectable.h"
#include "platform/log/log.h"

namespace platform::engine::ui {
namespace {

// The nearest object, from `start` up through its parents, holding a live component of
// interface I; that component in `found`.
template <class I>
GameObject* handlerAbove(GameObject* start, I** found = nullptr) {
    for (GameObject* object = start; object != nullptr; object = object->parent()) {
        for (Component* component : object->components()) {
            // A disabled component doesn't end the search: it goes on to the next component and
            // then to the parent. The cast works across to an interface that Component itself
            // doesn't have.
            if (auto* handler = dynamic_cast<I*>(component);
                handler != nullptr && component->isActiveAndEnabled()) {
                if (found != nullptr) {
                    *found = handler;
                }
                return object;
            }
        }
    }
    return nullptr;
}

template <class I>
std::vector<I*> handlersOn(GameObject& object) {
    // Collects the handlers into a list before the caller calls them, so the loop over components
    // is over by then. Disabled components are included; callers that mind check for themselves.
    std::vector<I*> handlers;
    for (Component* component : object.components()) {
        if (auto* handler = dynamic_cast<I*>(component)) {
            handlers.push_back(handler);
        }
    }
    return handlers;
}

template <class I>
I* firstHandlerOn(GameObject* object) {
    if (object == nullptr) {
        return nullptr;
    }
    for (I* handler : handlersOn<I>(*object)) {
        // Each handler was found through a Component pointer, so the cast back to Component
        // succeeds.
        if (dynamic_cast<Component*>(handler)->isActiveAndEnabled()) {
            return handler;
        }
    }
    return nullptr;
}

PointerEvent eventFor(int pointerId, Vec2 position, Vec2 pressPosition, Vec2 delta) {
    return PointerEvent{pointerId, position, pressPosition, delta};
}

}  // namespace

UiSystem& UiSystem::install(Engine& engine, Vec2 logicalSize) {
    // An engine gets one UI system. If it is there already, it is returned as it stands and
    // logicalSize is ignored.
    if (UiSystem* existing = engine.findSubsystem<UiSystem>()) {
        return *existing;
    }
    return static_cast<UiSystem&>(engine.addSubsystem(std::make_unique<UiSystem>(logicalSize)));
}

UiSystem* UiSystem::find(Engine& engine) {
    return engine.findSubsystem<UiSystem>();
}

void UiSystem::setSelected(GameObject* object) {
    // A listener that moved the focus from inside onSelect or onDeselect would start a second
    // round of notices within the first. Such a call is logged and dropped, so the focus stays as
    // the outer call sets it.
    if (notifying_) {
        log::warning("ui: focus change to '{}' refused inside a focus notification",
                     object != nullptr ? object->name() : std::string("nothing"));
        return;
    }
    // Choosing the object that already has the focus sends no notices.
    if (object == selected_.get()) {
        return;
    }
    notifying_ = true;
    if (GameObject* previous = selected_.get()) {
        // Cleared before the listeners run, so during onDeselect no object has the focus. The old
        // object hears of the change before the new one does.
        selected_.reset();
        for (SelectionListener* listener : handlersOn<SelectionListener>(*previous)) {
            listener->onDeselect();
        }
    }
    selected_ = Ref<GameObject>(object);
    if (object != nullptr) {
        for (SelectionListener* listener : handlersOn<SelectionListener>(*object)) {
            listener->onSelect();
        }
    }
    notifying_ = false;
}

GameObject* UiSystem::objectAt(Vec2 point) const {
    // The engine is first noted in beginFrame, so before the first frame there is nothing to test
    // against.
    if (engine_ == nullptr) {
        return nullptr;
    }
    const auto order = collectDrawOrder(*engine_);
    const DrawItem* hit = hitTest(order, point);
    return hit != nullptr ? hit->object : nullptr;
}

// True while a pointer pressed on the object is still over it and hasn't become a drag. The test
// uses the last known position, so sliding off gives false and sliding back gives true again. Each
// pointer whose press is on the object costs a hit test.
bool UiSystem::isPressing(const GameObject& object) const {
    for (const auto& [id, pointer] : pointers_) {
        if (pointer.dragging || pointer.pressHandler.get() != &object) {
            continue;
        }
        if (handlerAbove<PointerClickHandler>(objectAt(pointer.lastPosition)) == &object) {
            return true;
        }
    }
    return false;
}

void UiSystem::beginFrame(Engine& engine) {
    engine_ = &engine;
    // Keys and the last click describe one frame, so they are cleared before this frame's events
    // can set them.
    keysThisFrame_.fill(false);
    lastClicked_.reset();
    // Events a handler queues now wait for the next frame.
    std::deque<InputEvent> events;
    events.swap(queue_);
    for (const InputEvent& event : events) {
        handle(engine, event);
    }
}

void UiSystem::sceneLoaded(Engine&, const SceneInfo&) {
    // Presses and drags that began on the old scene end without events: their objects
    // are gone.
    pointers_.clear();
}

void UiSystem::handle(Engine& engine, const InputEvent& event) {
    switch (event.type) {
        case InputEvent::Type::pointerDown:
            pointerDown(engine, event);
            break;
        case InputEvent::Type::pointerMove:
            pointerMove(event);
            break;
        case InputEvent::Type::pointerUp:
            pointerUp(engine, event);
            break;
        case InputEvent::Type::key:
            key(event.key);
            break;
        case InputEvent::Type::text:
            text(event.text);
            break;
    }
}

void UiSystem::pointerDown(Engine& engine, const InputEvent& event) {
    const auto order = collectDrawOrder(engine);
    const DrawItem* hit = hitTest(order, event.position);
    GameObject* hitObject = hit != nullptr ? hit->object : nullptr;
    lastPressHit_ = Ref<GameObject>(hitObject);

    Selectable* selectable = nullptr;
    GameObject* selectObject = handlerAbove<Selectable>(hitObject, &selectable);
    // Pressing an enabled control gives it the focus. Pressing elsewhere, or on a control that
    // doesn't accept input, takes the focus away, except that a control that already has it keeps
    // it.
    if (selectObject != nullptr && selectable->acceptsInput()) {
        setSelected(selectObject);
    } else if (selectObject != selected_.get()) {
        setSelected(nullptr);
    }

    Pointer pointer;
    // The two handlers are sought separately and may be different objects. With a clickable item
    // inside a draggable area, the item is kept for the click and the area for the drag, and the
    // movement decides which is used.
    pointer.pressHandler = Ref<GameObject>(handlerAbove<PointerClickHandler>(hitObject));
    pointer.dragHandler = Ref<GameObject>(handlerAbove<DragHandler>(hitObject));
    pointer.pressPosition = event.position;
    pointer.lastPosition = event.position;
    // Replaces what was stored under this id, so a second press without a release starts afresh.
    pointers_[event.pointerId] = pointer;
}

void UiSystem::pointerMove(const InputEvent& event) {
    auto it = pointers_.find(event.pointerId);
    if (it == pointers_.end()) {
        return;  // hovering: nothing listens to it
    }
    Pointer& pointer = it->second;
    const Vec2 delta = event.position - pointer.lastPosition;
    // A drag starts once the pointer is far enough from the press point, measured in a straight
    // line and not along its path. With a threshold of 10, a move of (6, 8) is exactly 10 and
    // starts it. Without a drag handler it never starts, so the press can still end as a click.
    if (!pointer.dragging && pointer.dragHandler) {
        const Vec2 moved = event.position - pointer.pressPosition;
        if (std::hypot(moved.x, moved.y) >= dragThreshold) {
            pointer.dragging = true;
            // Dropping the press handler rules out a click for this press, even if the pointer
            // returns to where it began.
            pointer.pressHandler.reset();
            if (auto* handler = firstHandlerOn<DragHandler>(pointer.dragHandler.get())) {
                handler->onBeginDrag(
                    eventFor(event.pointerId, event.position, pointer.pressPosition, delta));
            }
        }
    }
    // The move that starts a drag gets here too, so onBeginDrag is followed at once by an onDrag
    // with the same event.
    if (pointer.dragging) {
        // Looked up again for each event, because the component may have been disabled since the
        // last one. The drag then goes on without notices.
        if (auto* handler = firstHandlerOn<DragHandler>(pointer.dragHandler.get())) {
            handler->onDrag(
                eventFor(event.pointerId, event.position, pointer.pressPosition, delta));
        }
    }
    pointer.lastPosition = event.position;
}

void UiSystem::pointerUp(Engine& engine, const InputEvent& event) {
    auto it = pointers_.find(event.pointerId);
    if (it == pointers_.end()) {
        return;
    }
    // Copied and erased before handlers run, so they find the pointer already released, and
    // nothing below relies on the map entry.
    Pointer pointer = it->second;
    pointers_.erase(it);
    const Vec2 delta = event.position - pointer.lastPosition;
    const PointerEvent pointerEvent =
        eventFor(event.pointerId, event.position, pointer.pressPosition, delta);
    if (pointer.dragging) {
        if (auto* handler = firstHandlerOn<DragHandler>(pointer.dragHandler.get())) {
            // Reports the last stretch only if the release is away from the last move, so an
            // unmoved release gives onEndDrag alone.
            if (delta.x != 0 || delta.y != 0) {
                handler->onDrag(pointerEvent);
            }
            handler->onEndDrag(pointerEvent);
        }
        return;
    }
    GameObject* pressed = pointer.pressHandler.get();
    if (pressed == nullptr) {
        return;
    }
    // Tested afresh at the release point, as things may have moved or been covered since the
    // press. Handlers are compared and not hit objects, so pressing on one child of a button and
    // releasing on another still clicks it.
    const auto order = collectDrawOrder(engine);
    const DrawItem* hit = hitTest(order, event.position);
    if (handlerAbove<PointerClickHandler>(hit != nullptr ? hit->object : nullptr) != pressed) {
        return;  // released elsewhere: no click
    }
    if (auto* handler = firstHandlerOn<PointerClickHandler>(pressed)) {
        // Recorded before the call, so the click handler can already see it. A press whose handler
        // is disabled by now records nothing.
        lastClicked_ = Ref<GameObject>(pressed);
        handler->onPointerClick(pointerEvent);
    }
}

void UiSystem::key(Key pressed) {
    // Noted before the focus is looked at, so the key counts as pressed this frame even if no
    // object takes it. The key's value is the index, so it has to lie within the array.
    keysThisFrame_[static_cast<std::size_t>(pressed)] = true;
    GameObject* focus = selected_.get();
    if (focus == nullptr) {
        return;
    }
    // Handlers on the focused object are asked in component order until one returns true; parents
    // are not asked.
    for (KeyInputHandler* handler : handlersOn<KeyInputHandler>(*focus)) {
        if (dynamic_cast<Component*>(handler)->isActiveAndEnabled() && handler->onKey(pressed)) {
            return;
        }
    }
}

void UiSystem::text(const std::string& utf8) {
    GameObject* focus = selected_.get();
    if (focus == nullptr) {
        return;
    }
    // Unlike a key, text isn't used up by the first taker: each enabled handler on the focused
    // object gets the whole string. Without a focus it is dropped.
    for (KeyInputHandler* handler : handlersOn<KeyInputHandler>(*focus)) {
        if (dynamic_cast<Component*>(handler)->isActiveAndEnabled()) {
            handler->onText(utf8);
        }
    }
}

}  // namespace platform::engine::ui

/*
 * Implements the scene's behaviours: walkers stopped by a ray, a counting trigger, a strip that
 * snaps to its nearest card, and the status display. Physics decisions are made in
 * Walker::onFixedUpdate, while the strip and the status follow in onUpdate, where DemoStatus only
 * reads what the walkers have stored. The way back runs through goAgain, which restarts both
 * walkers and so brings the mask back on the next update. References are fetched with get() and
 * tested before use, so a scene that leaves one out loses only the effect tied to it.
 */
#include "apps/engine-scene-demo/demo_components.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/animation/animator.h"
#include "platform/engine/data/component_registry.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/physics/body.h"
#include "platform/engine/physics/collider.h"
#include "platform/engine/physics/physics_world.h"
#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/panel.h"
#include "platform/engine/ui/scroll_view.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/ui_rect.h"
#include "platform/engine/ui/ui_system.h"
#include "platform/log/log.h"

namespace platform::engine::demo {

// ---- Walker ----

void Walker::onStart() {
    // Fixed at the start and never updated, so repeated restarts lead back to the same point.
    start_ = gameObject().transform().position();
    if (animation::Animator* animation = animator.get()) {
        animation->setBool("Move", true);
    }
}

// Clears the stop state and moves the transform only. The body's velocity stays as it was until
// the next onFixedUpdate sets it.
void Walker::restart() {
    gameObject().transform().setPosition(start_);
    stopped_ = false;
    stoppedBy_.clear();
    if (animation::Animator* animation = animator.get()) {
        animation->setBool("Move", true);
    }
}

void Walker::onFixedUpdate() {
    physics::Body* own = body.get();
    // stopped_ latches: even if the obstacle goes away, the walker stands still until restart()
    // clears the flag.
    if (own == nullptr || stopped_) {
        return;
    }
    // The transform, not the body: a move by game code (a restart) reaches the body only
    // at the physics step that follows this call.
    const Vec3 at = gameObject().transform().position();
    // Multiplying by direction puts the start on the side the walker faces. At x = 2 with
    // direction -1 and halfWidth 0.25 the ray starts at 1.74 and, with lookAhead 0.3, ends at
    // 1.44.
    const physics::Vec2 origin{at.x + direction * (halfWidth + 0.01F), at.y};
    const auto hit = physics::PhysicsWorld::of(engine()).raycast(origin, {direction, 0}, lookAhead,
                                                                 blockers, false);
    if (hit && hit->object != &gameObject()) {
        own->setVelocity({0, 0});
        stopped_ = true;
        // Keeps the name and not a pointer, so stoppedBy() can still answer after the other object
        // is gone.
        stoppedBy_ = hit->object->name();
        if (animation::Animator* animation = animator.get()) {
            animation->setBool("Move", false);
        }
        log::info("demo: {} stopped at x={:.2f}: the ray met {} {:.2f} ahead", gameObject().name(),
                  at.x, stoppedBy_, hit->distance + 0.01F);
        return;
    }
    // Set again on each fixed step while walking, so a collision or friction cannot slow the
    // walker for good; the vertical speed is passed through unchanged.
    own->setVelocity({direction * speed, own->velocity().y});
}

// ---- Gate ----

void Gate::onTriggerEnter(physics::Collider& other) {
    ++entered_;
    // The name is stored before the label is tested, because lastEntered() and the report need it
    // even without a text.
    last_ = other.gameObject().name();
    log::info("demo: {} entered the gate ({} so far)", last_, entered_);
    if (ui::Text* text = label.get()) {
        text->setText("觸發 <color=#FFD040>" + last_ + "</color> ×" + std::to_string(entered_));
    }
}

// ---- StripSnap ----

void StripSnap::onStart() {
    // The size is tested before indexing. With fewer than two cards, or one of the first two
    // empty, spacing_ stays 0 and the strip's target is always 0.
    const ui::UiRect* first = cards.size() >= 2 ? cards[0].get() : nullptr;
    const ui::UiRect* second = cards.size() >= 2 ? cards[1].get() : nullptr;
    if (first != nullptr && second != nullptr) {
        spacing_ = std::floor(std::abs(second->anchoredPosition.x - first->anchoredPosition.x));
    }
}

void StripSnap::onUpdate() {
    ui::UiRect* strip = content.get();
    ui::UiRect* marker = center.get();
    if (strip == nullptr || marker == nullptr || cards.empty()) {
        return;
    }
    const float centre = marker->position().x;
    int best = 0;
    float bestDistance = INFINITY;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const ui::UiRect* cardRect = cards[i].get();
        // Empty entries are skipped but keep their index, since the target position is computed
        // from the index.
        if (cardRect == nullptr) {
            continue;
        }
        const float distance = std::abs(centre - cardRect->position().x);
        // With the centre at 480 and cards at 405 and 555, both are 75 away and the second one is
        // taken.
        if (distance <= bestDistance) {  // the later card wins a tie
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    const ui::ScrollView* scroll = view.get();
    // Without a scroll view the strip counts as not dragged and keeps gliding.
    const bool dragging = scroll != nullptr && scroll->dragging();
    if (!dragging) {
        // Assumes that the content at 0 centres the first card and that each further card needs
        // one more spacing to the left.
        const float target = -static_cast<float>(best) * spacing_;
        // An exponential approach: the step is a share of what remains, so the strip slows as it
        // nears the target. At 0.02 s and lerpSpeed 8 the share is 0.16, and a strip at 0 heading
        // for -300 moves to -48 and then to about -88.
        const auto fraction =
            static_cast<float>(std::clamp(time().deltaTime() * lerpSpeed, 0.0, 1.0));
        strip->anchoredPosition.x += (target - strip->anchoredPosition.x) * fraction;
    }
    // Runs during a drag as well, so the selection follows the cards passing the centre.
    if (best != nearest_) {
        nearest_ = best;
        ui::UiRect* chosen = cards[static_cast<std::size_t>(best)].get();
        // If all entries are empty, best is still 0 and chosen is null: nearest_ becomes 0, but
        // nothing is selected.
        if (auto* system = ui::UiSystem::find(engine()); system != nullptr && chosen != nullptr) {
            system->setSelected(&chosen->gameObject());
        }
    }
}

// ---- DemoStatus ----

namespace {

// Measures from centre to centre along x, and the absolute value makes the order of the two
// walkers irrelevant.
float gapBetween(const Walker& a, const Walker& b) {
    return std::abs(b.gameObject().transform().position().x -
                    a.gameObject().transform().position().x);
}

}  // namespace

void DemoStatus::onStart() {
    const Walker* a = left.get();
    const Walker* b = right.get();
    if (a != nullptr && b != nullptr) {
        // The reference for a full bar. It stays 0 when a walker is missing, and onUpdate then
        // leaves the bar alone.
        startDistance_ = gapBetween(*a, *b);
    }
}

void DemoStatus::onUpdate() {
    const Walker* a = left.get();
    const Walker* b = right.get();
    ui::Image* bar = distanceBar.get();
    if (a != nullptr && b != nullptr && startDistance_ > 0 && bar != nullptr) {
        bar->setFillAmount(gapBetween(*a, *b) / startDistance_);
    }
    // One stopped walker is not enough: the mask stays until both have stopped.
    const bool bothStopped = a != nullptr && b != nullptr && a->stopped() && b->stopped();
    if (ui::Panel* mask = goMask.get()) {
        mask->setShown(!bothStopped);  // the button takes taps once the lane is quiet
    }
    if (ui::Text* text = status.get()) {
        text->setText(bothStopped ? "<color=#80FF80>停下</color> stopped by the ray"
                                  : "<color=#FFD040>走路</color> walking");
    }
}

// lastEvent is written first in the event handlers, so it records the event even when the texts
// are missing; it holds only the latest one.
void DemoStatus::showChoice(int index) {
    lastEvent = "choice " + std::to_string(index);
    ui::Text* text = choice.get();
    const ui::Dropdown* list = shops.get();
    if (text != nullptr && list != nullptr) {
        text->setText("分店: " + list->caption());
    }
}

void DemoStatus::showName(std::string text) {
    lastEvent = "name " + text;
    if (ui::Text* greeting = name.get()) {
        greeting->setText("你好, <color=#FFD040>" + text + "</color>");
    }
}

void DemoStatus::showCard(int index) {
    lastEvent = "card " + std::to_string(index);
    if (ui::Text* text = card.get()) {
        text->setText("關卡 <size=30>" + std::to_string(index + 1) + "</size>");
    }
}

// Changes no text: the card text keeps its last value until showCard replaces it.
void DemoStatus::hideCard(int index) {
    lastEvent = "left card " + std::to_string(index);
}

void DemoStatus::goAgain() {
    lastEvent = "go";
    if (Walker* a = left.get()) {
        a->restart();
    }
    if (Walker* b = right.get()) {
        b->restart();
    }
}

// Must run before scene data using these types is loaded. A new public field or handler becomes
// reachable by name only once it is added here, with the spelling the scene data uses.
void registerDemoComponents(data::ComponentRegistry& registry) {
    registry.add<Walker>("Walker", [](data::Fields<Walker>& f) {
        f("speed", &Walker::speed)("direction", &Walker::direction)(
            "halfWidth", &Walker::halfWidth)("lookAhead", &Walker::lookAhead)(
            "blockers", &Walker::blockers)("body", &Walker::body)("animator", &Walker::animator)
            .method("restart", &Walker::restart);
    });
    registry.add<Gate>("Gate", [](data::Fields<Gate>& f) { f("label", &Gate::label); });
    registry.add<StripSnap>("StripSnap", [](data::Fields<StripSnap>& f) {
        f("view", &StripSnap::view)("content", &StripSnap::content)("center", &StripSnap::center)(
            "cards", &StripSnap::cards)("lerpSpeed", &StripSnap::lerpSpeed);
    });
    registry.add<DemoStatus>("DemoStatus", [](data::Fields<DemoStatus>& f) {
        f("status", &DemoStatus::status)("choice", &DemoStatus::choice)("name", &DemoStatus::name)(
            "card", &DemoStatus::card)("shops", &DemoStatus::shops)(
            "distanceBar", &DemoStatus::distanceBar)("goMask", &DemoStatus::goMask)(
            "left", &DemoStatus::left)("right", &DemoStatus::right)
            .method("showChoice", &DemoStatus::showChoice)
            .method("showName", &DemoStatus::showName)
            .method("showCard", &DemoStatus::showCard)
            .method("hideCard", &DemoStatus::hideCard)
            .method("goAgain", &DemoStatus::goAgain);
    });
}

}  // namespace platform::engine::demo

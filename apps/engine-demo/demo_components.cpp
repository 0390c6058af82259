/*
 * Moves objects along x until a ray cast ahead of them meets something, counts what enters a
 * trigger, glides a strip to its nearest card and reports it all in UI texts. The walker's stop
 * flag links the parts: the fixed update sets it, DemoStatus polls it in its frame update to
 * choose the status text and the mask, and goAgain clears it through restart. The start positions
 * and the card spacing are measured once in onStart, and later calls build on them.
 * registerDemoComponents ties names to the types, their fields and the methods that can be called
 * by name.
 */
#include "apps/engine-demo/demo_components.h"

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
    // restart() returns to this point, so it has to be taken before the first fixed update moves
    // the walker.
    start_ = gameObject().transform().position();
    if (animator) {
        animator->setBool("Move", true);
    }
}

// Undoes a stop without touching the body: with stopped_ cleared, the next onFixedUpdate casts the
// ray again and sets the walking velocity.
void Walker::restart() {
    gameObject().transform().setPosition(start_);
    stopped_ = false;
    stoppedBy_.clear();
    if (animator) {
        animator->setBool("Move", true);
    }
}

void Walker::onFixedUpdate() {
    physics::Body* own = body.get();
    // Once stopped, later calls end here, so the zero velocity, the animation switch and the log
    // line happen once per stop.
    if (own == nullptr || stopped_) {
        return;
    }
    // The transform, not the body: a move by game code (a restart) reaches the body only
    // at the physics step that follows this call.
    const Vec3 at = gameObject().transform().position();
    // The ray starts 0.01 beyond the leading edge, to keep clear of the walker's own shape. With x
    // = -1, direction 1 and halfWidth 0.25 it starts at -0.74; with direction -1 it would start at
    // -1.26.
    const physics::Vec2 origin{at.x + direction * (halfWidth + 0.01F), at.y};
    const auto hit = physics::PhysicsWorld::of(engine()).raycast(origin, {direction, 0}, lookAhead,
                                                                 blockers, false);
    // A hit on the walker's own object does not count as an obstacle, and it keeps walking.
    if (hit && hit->object != &gameObject()) {
        own->setVelocity({0, 0});
        stopped_ = true;
        stoppedBy_ = hit->object->name();
        if (animator) {
            animator->setBool("Move", false);
        }
        // The hit distance is measured from the ray's start, so adding 0.01 gives the distance
        // from the walker's edge.
        log::info("demo: {} stopped at x={:.2f}: the ray met {} {:.2f} ahead", gameObject().name(),
                  at.x, stoppedBy_, hit->distance + 0.01F);
        return;
    }
    // Only x is driven here; the body keeps its own vertical velocity.
    own->setVelocity({direction * speed, own->velocity().y});
}

// ---- Gate ----

void Gate::onTriggerEnter(physics::Collider& other) {
    // Counts entries, not distinct objects: one that leaves and comes back is counted twice. Count
    // and name are kept even when there is no label to show them.
    ++entered_;
    last_ = other.gameObject().name();
    log::info("demo: {} entered the gate ({} so far)", last_, entered_);
    if (ui::Text* text = label.get()) {
        text->setText("觸發 <color=#FFD040>" + last_ + "</color> ×" + std::to_string(entered_));
    }
}

// ---- StripSnap ----

void StripSnap::onStart() {
    if (cards.size() >= 2 && cards[0] && cards[1]) {
        // The distance between the first two cards stands for the whole strip, so the cards have
        // to be evenly spaced. The floor drops a fraction: 150.7 becomes 150.
        spacing_ =
            std::floor(std::abs(cards[1]->anchoredPosition.x - cards[0]->anchoredPosition.x));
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
    // Starting at infinity lets the first card present become the best one whatever its distance.
    float bestDistance = INFINITY;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (!cards[i]) {
            continue;
        }
        const float distance = std::abs(centre - cards[i]->position().x);
        if (distance <= bestDistance) {  // the later card wins a tie
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    const bool dragging = view && view->dragging();
    if (!dragging) {
        // Card i is centred when the content is shifted left by i spacings: index 2 with a spacing
        // of 150 gives -300.
        const float target = -static_cast<float>(best) * spacing_;
        // Covers a share of the remaining way that grows with the frame time: 0.02 s at lerpSpeed
        // 8 gives 0.16, so a gap of 300 shrinks by 48. The clamp keeps a long frame from
        // overshooting: 0.2 s would give 1.6 and is cut to 1.
        const auto fraction =
            static_cast<float>(std::clamp(time().deltaTime() * lerpSpeed, 0.0, 1.0));
        strip->anchoredPosition.x += (target - strip->anchoredPosition.x) * fraction;
    }
    // Selecting only on a change leaves the focus alone while the same card stays nearest, so the
    // user can select another control.
    if (best != nearest_) {
        nearest_ = best;
        if (auto* system = ui::UiSystem::find(engine())) {
            system->setSelected(&cards[static_cast<std::size_t>(best)]->gameObject());
        }
    }
}

// ---- DemoStatus ----

void DemoStatus::onStart() {
    if (left && right) {
        startDistance_ = std::abs(right->gameObject().transform().position().x -
                                  left->gameObject().transform().position().x);
    }
}

void DemoStatus::onUpdate() {
    // The check on startDistance_ keeps the division from running with zero. A start gap of 8 that
    // has shrunk to 2 fills a quarter of the bar.
    if (left && right && startDistance_ > 0 && distanceBar) {
        const float distance = std::abs(right->gameObject().transform().position().x -
                                        left->gameObject().transform().position().x);
        distanceBar->setFillAmount(distance / startDistance_);
    }
    // With a walker missing this stays false, so the mask remains shown and the text says walking.
    const bool bothStopped = left && right && left->stopped() && right->stopped();
    if (goMask) {
        goMask->setShown(!bothStopped);  // the button takes taps once the lane is quiet
    }
    if (status) {
        status->setText(bothStopped ? "<color=#80FF80>停下</color> stopped by the ray"
                                    : "<color=#FFD040>走路</color> walking");
    }
}

// The index goes only into lastEvent; the text shown is the caption that the drop-down has at this
// moment.
void DemoStatus::showChoice(int index) {
    lastEvent = "choice " + std::to_string(index);
    if (choice && shops) {
        choice->setText("分店: " + shops->caption());
    }
}

void DemoStatus::showName(std::string text) {
    lastEvent = "name " + text;
    if (name) {
        name->setText("你好, <color=#FFD040>" + text + "</color>");
    }
}

void DemoStatus::showCard(int index) {
    lastEvent = "card " + std::to_string(index);
    if (card) {
        // Indices count from 0 and the text from 1, so index 2 reads as 3.
        card->setText("關卡 <size=30>" + std::to_string(index + 1) + "</size>");
    }
}

void DemoStatus::hideCard(int index) {
    lastEvent = "left card " + std::to_string(index);
}

// Both walkers leave the stopped state here, so the next onUpdate shows the mask again.
void DemoStatus::goAgain() {
    lastEvent = "go";
    if (left) {
        left->restart();
    }
    if (right) {
        right->restart();
    }
}

// The strings are the keys by which members are found, so renaming one also means changing the
// data that uses it. Run-time state such as entered_ or lastEvent is left out on purpose of the
// list and cannot be set by name.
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

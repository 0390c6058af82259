#pragma once
// The behaviours of the demo scene: two walkers on a lane that a forward ray stops when
// they meet, a trigger gate that counts who passes, a strip of cards that snaps the
// nearest card to its centre and selects it, and the status texts. Game thread.

#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/data/layers.h"
#include "platform/engine/physics/contact_receiver.h"
#include "platform/engine/ref.h"
#include "platform/engine/transform.h"

namespace platform::engine {
namespace data {
class ComponentRegistry;
}
namespace physics {
class Body;
}
namespace animation {
class Animator;
}
namespace ui {
class Text;
class UiRect;
class ScrollView;
class Dropdown;
class Image;
class Panel;
}  // namespace ui
}  // namespace platform::engine

namespace platform::engine::demo {

// Walks along x at `speed` (direction +1 or -1) until the ray cast ahead of it within
// `lookAhead` world units meets something on a layer of `blockers`.
class Walker : public Component {
  public:
    float speed = 1.5F;
    float direction = 1;
    float halfWidth = 0.25F;
    float lookAhead = 0.3F;
    data::LayerMask blockers;
    Ref<physics::Body> body;
    Ref<animation::Animator> animator;

    bool stopped() const { return stopped_; }
    const std::string& stoppedBy() const { return stoppedBy_; }
    // Back to where it started, walking again.
    void restart();

  protected:
    void onStart() override;
    void onFixedUpdate() override;

  private:
    bool stopped_ = false;
    std::string stoppedBy_;
    Vec3 start_;
};

// A trigger area: counts the bodies entering it.
class Gate : public Component, public physics::ContactReceiver {
  public:
    Ref<ui::Text> label;

    int entered() const { return entered_; }
    const std::string& lastEntered() const { return last_; }
    void onTriggerEnter(physics::Collider& other) override;

  private:
    int entered_ = 0;
    std::string last_;
};

// Snap to centre: every frame the card nearest the centre marker (the later card on a
// tie) is found; while no finger drags the strip, the content glides to put it in the
// middle; when the nearest card changes it gets the UI selection.
class StripSnap : public Component {
  public:
    Ref<ui::ScrollView> view;
    Ref<ui::UiRect> content;
    Ref<ui::UiRect> center;
    std::vector<Ref<ui::UiRect>> cards;
    float lerpSpeed = 8;

    int nearest() const { return nearest_; }

  protected:
    void onStart() override;
    void onUpdate() override;

  private:
    float spacing_ = 0;
    int nearest_ = -1;
};

// The status texts, fed by control events, and the HUD bar showing how far apart the
// walkers are.
class DemoStatus : public Component {
  public:
    Ref<ui::Text> status;
    Ref<ui::Text> choice;
    Ref<ui::Text> name;
    Ref<ui::Text> card;
    Ref<ui::Dropdown> shops;
    Ref<ui::Image> distanceBar;
    Ref<ui::Panel> goMask;
    Ref<Walker> left;
    Ref<Walker> right;

    std::string lastEvent;

    void showChoice(int index);
    void showName(std::string text);
    void showCard(int index);
    void hideCard(int index);
    void goAgain();

  protected:
    void onStart() override;
    void onUpdate() override;

  private:
    float startDistance_ = 0;
};

void registerDemoComponents(data::ComponentRegistry& registry);

}  // namespace platform::engine::demo

/*
 * Registers colliders with the physics world and builds their Box2D shapes from size, scale and
 * placement. Setters do not touch the fixture: they change the field and set dirty_, which asks
 * for a rebuild at the next sync.
 */
#include "platform/engine/physics/collider.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

#include "platform/engine/data/fields.h"
#include "platform/engine/engine.h"
#include "platform/engine/physics/body.h"
#include "platform/engine/physics/physics_world.h"

namespace platform::engine::physics {

Collider::~Collider() {
    if (world_ != nullptr) {
        world_->remove(*this);
    }
}

void Collider::setTrigger(bool trigger) {
    // Setting the same value again does not cause a rebuild.
    if (trigger != trigger_) {
        trigger_ = trigger;
        dirty_ = true;
    }
}

// Looked up on each call, not cached, so the answer follows a change of parent.
Body* Collider::attachedBody() const {
    return gameObject().getComponentInParent<Body>();
}

void Collider::onCreate() {
    if (world_ == nullptr) {
        PhysicsWorld::of(engine()).add(*this);
    }
}

void Collider::onDestroy() {
    if (world_ != nullptr) {
        world_->remove(*this);
    }
}

// Defined here and not in the header, so only the describe functions in this file can instantiate
// it.
template <class Kind>
void Collider::describeCommon(data::Fields<Kind>& f) {
    f("isTrigger", &Collider::trigger_)("offset", &Collider::offset_)(
        "density", &Collider::density_)("friction", &Collider::friction_);
}

void BoxCollider::describe(data::Fields<BoxCollider>& f) {
    describeCommon(f);
    f("size", &BoxCollider::size_);
}

void BoxCollider::setSize(Vec2 size) {
    size_ = size;
    markChanged();
}

std::unique_ptr<b2Shape> BoxCollider::makeShape(Vec2 centre, float angleRadians, Vec2 scale) const {
    auto shape = std::make_unique<b2PolygonShape>();
    // SetAsBox takes half extents. A negative scale mirrors the object, so the sign is dropped:
    // size 2 at scale -1.5 gives 1.5. The lower bound keeps a zero size from producing a
    // degenerate polygon.
    const float halfX = std::max(std::abs(size_.x * scale.x) / 2, b2_linearSlop);
    const float halfY = std::max(std::abs(size_.y * scale.y) / 2, b2_linearSlop);
    shape->SetAsBox(halfX, halfY, b2Vec2(centre.x, centre.y), angleRadians);
    return shape;
}

void CircleCollider::describe(data::Fields<CircleCollider>& f) {
    describeCommon(f);
    f("radius", &CircleCollider::radius_);
}

std::unique_ptr<b2Shape> CircleCollider::makeShape(Vec2 centre, float angleRadians,
                                                   Vec2 scale) const {
    // A circle looks the same at any angle.
    static_cast<void>(angleRadians);
    auto shape = std::make_unique<b2CircleShape>();
    shape->m_p.Set(centre.x, centre.y);
    // A circle cannot become an ellipse, so the larger axis wins: radius 0.5 at scale (2, -3)
    // gives 1.5.
    shape->m_radius =
        std::max(radius_ * std::max(std::abs(scale.x), std::abs(scale.y)), b2_linearSlop);
    return shape;
}

}  // namespace platform::engine::physics

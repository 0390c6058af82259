/*
 * Connects the body component to its Box2D body, which PhysicsWorld creates and removes. Accessors
 * go through ensure(), so they can be used before onCreate has added the body to the world. While
 * there is no native body, reads fall back to stored fields or the transform, and forces are
 * dropped.
 */
#include "platform/engine/physics/body.h"

#include <box2d/box2d.h>

#include <nlohmann/json.hpp>

#include "platform/engine/data/fields.h"
#include "platform/engine/engine.h"
#include "platform/engine/physics/physics_world.h"

namespace platform::engine::physics {

Body::~Body() {
    // A body that was never added has no world and nothing to remove.
    if (world_ != nullptr) {
        world_->remove(*this);
    }
}

void Body::describe(data::Fields<Body>& f) {
    f("type", &Body::type_)("gravityScale", &Body::gravityScale_)(
        "fixedRotation", &Body::fixedRotation_)("linearDamping", &Body::linearDamping_)(
        "mass", &Body::mass_)("velocity", &Body::startVelocity_)("bullet", &Body::bullet_);
}

void Body::onCreate() {
    if (world_ == nullptr) {  // a collider listed before it may have added it already
        PhysicsWorld::of(engine()).add(*this);
    }
}

void Body::onDestroy() {
    if (world_ != nullptr) {
        world_->remove(*this);
    }
}

// Const because plain reads such as velocity() may trigger the creation. A body that has a world
// but no native body yet is not added again, so callers must handle nullptr.
b2Body* Body::ensure() const {
    if (native_ == nullptr && world_ == nullptr && !isDestroyed()) {
        auto& self = const_cast<Body&>(*this);
        PhysicsWorld::of(self.engine()).add(self);
    }
    return native_;
}

Vec2 Body::velocity() const {
    if (b2Body* native = ensure()) {
        const b2Vec2 v = native->GetLinearVelocity();
        return {v.x, v.y};
    }
    return startVelocity_;
}

void Body::setVelocity(Vec2 velocity) {
    // Stored before ensure(), so the value is kept even when there is no native body to receive
    // it.
    startVelocity_ = velocity;
    if (b2Body* native = ensure()) {
        native->SetLinearVelocity(b2Vec2(velocity.x, velocity.y));
    }
}

void Body::setGravityScale(float scale) {
    gravityScale_ = scale;
    if (b2Body* native = ensure()) {
        native->SetGravityScale(scale);
        // Changing the scale does not wake a sleeping body in Box2D; without this, one at rest
        // would hang in place after its gravity changed.
        native->SetAwake(true);
    }
}

void Body::addForce(Vec2 force, ForceMode mode) {
    b2Body* native = ensure();
    if (native == nullptr) {
        return;
    }
    // On a 2 kg dynamic body, a force of 10 over a 0.02 s step adds 0.1 to the speed, while an
    // impulse of 10 adds 5 at once. Passing true wakes the body.
    if (mode == ForceMode::force) {
        native->ApplyForceToCenter(b2Vec2(force.x, force.y), true);
    } else {
        native->ApplyLinearImpulseToCenter(b2Vec2(force.x, force.y), true);
    }
}

Vec2 Body::position() const {
    if (b2Body* native = ensure()) {
        const b2Vec2 p = native->GetPosition();
        return {p.x, p.y};
    }
    const Vec3 at = gameObject().transform().position();
    return {at.x, at.y};
}

// Zero without a native body, and also for kinematic and fixed bodies, to which Box2D gives no
// mass.
float Body::mass() const {
    b2Body* native = ensure();
    return native == nullptr ? 0 : native->GetMass();
}

}  // namespace platform::engine::physics

namespace platform::engine::data {

void FieldCodec<physics::BodyType>::read(const nlohmann::json& value, physics::BodyType& out,
                                         ReadContext& context) {
    std::string name;
    readValue(value, name, context);
    if (name == "dynamic") {
        out = physics::BodyType::dynamic;
    } else if (name == "kinematic") {
        out = physics::BodyType::kinematic;
    } else if (name == "static") {
        // The data says "static", which is a C++ keyword, so the enumerator is called fixed. An
        // unknown name leaves `out` unchanged.
        out = physics::BodyType::fixed;
    } else {
        context.fail("a body type is \"dynamic\", \"kinematic\" or \"static\", not \"" + name +
                     "\"");
    }
}

}  // namespace platform::engine::data

#pragma once
// A 2D physics body on a scene object: the object's transform follows the body after each
// fixed step, and a transform moved by game code moves the body before the next one.
// Colliders on the object and its children (down to the next body) make its shape.
// Units: world units (what transforms hold), seconds, kilograms. Game thread.

#include "platform/engine/component.h"
#include "platform/engine/data/fields_fwd.h"

class b2Body;

namespace platform::engine::physics {

using data::Vec2;

enum class BodyType { dynamic, kinematic, fixed };

// How addForce applies: a force for the next step (its effect scales with the step
// length), or an impulse that changes the velocity at once.
enum class ForceMode { force, impulse };

class PhysicsWorld;

class Body : public Component {
  public:
    Body() = default;
    ~Body() override;

    BodyType type() const { return type_; }
    // World units per second.
    Vec2 velocity() const;
    void setVelocity(Vec2 velocity);
    float gravityScale() const { return gravityScale_; }
    void setGravityScale(float scale);
    // A force (newtons) for the next fixed step, or an impulse (newton seconds), at the
    // centre of mass.
    void addForce(Vec2 force, ForceMode mode = ForceMode::force);
    // Where the body is now (world units); equals the transform after a step.
    Vec2 position() const;
    float mass() const;

    static void describe(data::Fields<Body>& f);

    // The engine-side body; nullptr before the body is made or after it is destroyed.
    // Do not keep it past the current step.
    b2Body* native() const { return native_; }

  protected:
    void onCreate() override;
    void onDestroy() override;

  private:
    friend class PhysicsWorld;
    b2Body* ensure() const;

    BodyType type_ = BodyType::dynamic;
    float gravityScale_ = 1;
    bool fixedRotation_ = true;
    float linearDamping_ = 0;
    float mass_ = 0;  // 0: from the colliders' density
    Vec2 startVelocity_;
    bool bullet_ = false;

    PhysicsWorld* world_ = nullptr;
    mutable b2Body* native_ = nullptr;
    // What the last step wrote into the transform, to tell game moves from physics moves.
    float writtenX_ = 0;
    float writtenY_ = 0;
    float writtenAngle_ = 0;
};

}  // namespace platform::engine::physics

namespace platform::engine::data {
template <>
struct FieldCodec<physics::BodyType> {
    // "dynamic", "kinematic" or "static".
    static void read(const nlohmann::json& value, physics::BodyType& out, ReadContext& context);
};
}  // namespace platform::engine::data

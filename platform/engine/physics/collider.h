#pragma once
// The shape of a body: a box or a circle on a scene object. It belongs to the body on its
// own object or the nearest parent; a collider with no body stands still (a fixed body of
// its own that follows its transform). A trigger collider does not push: it only reports
// contacts. Disabling the collider, or deactivating its object, takes the shape out of
// the world from the next fixed step. Game thread.

#include "platform/engine/component.h"
#include "platform/engine/data/fields_fwd.h"

class b2Body;
class b2Fixture;
class b2Shape;

namespace platform::engine::physics {

using data::Vec2;

class Body;
class PhysicsWorld;

class Collider : public Component {
  public:
    ~Collider() override;

    bool isTrigger() const { return trigger_; }
    void setTrigger(bool trigger);
    // Offset of the shape from the object's position, in the object's local units.
    Vec2 offset() const { return offset_; }
    // The body this shape belongs to; nullptr for a standing collider.
    Body* attachedBody() const;
    // True while the shape is in the world.
    bool inWorld() const { return fixture_ != nullptr; }

    b2Fixture* native() const { return fixture_; }

  protected:
    void onCreate() override;
    void onDestroy() override;
    // The shape in the frame of `bodyObject`: `scale` is the object's scale relative to
    // it, `centre`/`angle` where it sits in that frame.
    virtual std::unique_ptr<b2Shape> makeShape(Vec2 centre, float angleRadians,
                                               Vec2 scale) const = 0;

    // The fields every collider has, for the describe of each kind.
    template <class Kind>
    static void describeCommon(data::Fields<Kind>& f);

    // Rebuilds the shape at the next fixed step (after a size or kind change).
    void markChanged() { dirty_ = true; }

  private:
    friend class PhysicsWorld;

    bool trigger_ = false;
    Vec2 offset_;
    float density_ = 1;
    float friction_ = 0.2f;

    PhysicsWorld* world_ = nullptr;
    b2Fixture* fixture_ = nullptr;
    b2Body* standing_ = nullptr;  // the collider's own fixed body when no body owns it
    bool dirty_ = false;          // rebuild the fixture at the next sync
};

class BoxCollider : public Collider {
  public:
    Vec2 size() const { return size_; }
    void setSize(Vec2 size);
    static void describe(data::Fields<BoxCollider>& f);

  protected:
    std::unique_ptr<b2Shape> makeShape(Vec2 centre, float angleRadians, Vec2 scale) const override;

  private:
    Vec2 size_{1, 1};
};

class CircleCollider : public Collider {
  public:
    float radius() const { return radius_; }
    static void describe(data::Fields<CircleCollider>& f);

  protected:
    std::unique_ptr<b2Shape> makeShape(Vec2 centre, float angleRadians, Vec2 scale) const override;

  private:
    float radius_ = 0.5f;
};

}  // namespace platform::engine::physics

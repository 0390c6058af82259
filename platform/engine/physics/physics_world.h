#pragma once
// The 2D physics of one engine: a subsystem that steps the world on every fixed step
// (so a time scale of 0 freezes it), keeps transforms and bodies in line, reports
// contacts, and answers ray casts. It creates no threads. Game thread.
//
// One fixed step: bodies and shapes follow what game code changed (transforms moved,
// colliders or objects switched off), the world advances by the fixed step, transforms
// follow the bodies, then the contacts that began or ended are reported (ContactReceiver).

#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/data/assets.h"
#include "platform/engine/data/layers.h"
#include "platform/engine/ref.h"
#include "platform/engine/subsystem.h"

class b2Body;
class b2World;

namespace platform::engine {
class GameObject;
}

namespace platform::engine::physics {

using data::LayerMask;
using data::Vec2;

class Body;
class Collider;

struct PhysicsSettings {
    Vec2 gravity{0, -9.81f};  // world units per second squared
    int velocityIterations = 8;
    int positionIterations = 3;
};

struct RayHit {
    Collider* collider = nullptr;  // valid until the end of the turn
    GameObject* object = nullptr;  // the collider's object
    Vec2 point;
    Vec2 normal;
    float distance = 0;  // from the origin, world units (0 when the origin is inside)
};

class PhysicsWorld final : public Subsystem {
  public:
    explicit PhysicsWorld(PhysicsSettings settings = {});
    ~PhysicsWorld() override;

    // The engine's world, added on first use.
    static PhysicsWorld& of(Engine& engine);

    // The first collider hit by the ray from `origin` along `direction` (need not be unit
    // length) within `length`, among the objects whose layer is in `mask`. Triggers count
    // unless `hitTriggers` is false. A collider containing the origin is hit at distance 0.
    std::optional<RayHit> raycast(Vec2 origin, Vec2 direction, float length, LayerMask mask,
                                  bool hitTriggers = true) const;

    // Whether shapes on objects of layers `a` and `b` touch (and report); all pairs do by
    // default.
    void setLayersCollide(int a, int b, bool collide);
    bool layersCollide(int a, int b) const;

    Vec2 gravity() const;
    void setGravity(Vec2 gravity);

    std::size_t bodyCount() const { return bodies_.size(); }
    b2World& native() { return *world_; }

    // ---- Subsystem ----
    void fixedStep(Engine& engine, double fixedDeltaTime) override;

  private:
    friend class Body;
    friend class Collider;
    class Contacts;
    class Filter;
    struct Event;

    void add(Body& body);
    void remove(Body& body);
    void add(Collider& collider);
    void remove(Collider& collider);
    b2Body* makeNative(Body& body);
    void attach(Collider& collider);
    void detach(Collider& collider);
    void syncBefore();
    void syncAfter();
    void deliver();

    PhysicsSettings settings_;
    std::unique_ptr<Contacts> contacts_;
    std::unique_ptr<Filter> filter_;
    std::unique_ptr<b2World> world_;
    std::vector<Body*> bodies_;
    std::vector<Collider*> colliders_;
    std::uint32_t collide_[32];
};

}  // namespace platform::engine::physics

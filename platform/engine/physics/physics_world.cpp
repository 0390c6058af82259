/*
 * Couples game objects to a Box2D world. Body and Collider components point at native bodies and
 * fixtures, and fixtures point back through their user data; bodies_ and colliders_ list what has
 * to be kept in line. Adding an active component builds its native part, and syncBefore builds or
 * rebuilds what is still lacking or out of date. A collider without a Body gets a static native
 * body of its own, kept in standing_. Contacts gathered in callbacks wait in a list until deliver
 * hands them out, and raycast queries the same native world.
 */
#include "platform/engine/physics/physics_world.h"

// How this file is organised: placement helpers; contact recording and filtering; the
// world's bookkeeping of bodies and shapes; the fixed step (sync, step, sync back,
// reports); ray casts.

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

#include "platform/engine/engine.h"
#include "platform/engine/physics/body.h"
#include "platform/engine/physics/collider.h"
#include "platform/engine/physics/contact_receiver.h"
#include "platform/log/log.h"

namespace platform::engine::physics {
namespace {

// Degrees per radian, about 57.3. Transforms hold degrees and Box2D radians, so angles are divided
// by this on the way in and multiplied on the way out: 90 / 57.3 is about 1.571.
constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;

// Relies on attach having stored the collider's address in the fixture. The address stays good
// because remove(Collider&) destroys the fixture before the collider leaves the world.
Collider* colliderOf(const b2Fixture* fixture) {
    // GetUserData is not const in this version.
    auto* mutableFixture = const_cast<b2Fixture*>(fixture);
    return reinterpret_cast<Collider*>(mutableFixture->GetUserData().pointer);
}

// Multiplies the local scales from the object up to its root, so a child scaled 0.5 under a parent
// scaled 2 comes out at 1. Rotation between the levels plays no part.
Vec2 worldScale(const GameObject& object) {
    Vec2 scale{1, 1};
    for (const GameObject* at = &object; at != nullptr; at = at->parent()) {
        scale.x *= at->transform().localScale.x;
        scale.y *= at->transform().localScale.y;
    }
    return scale;
}

}  // namespace

// Holds Refs rather than plain pointers because a report can destroy objects that later events
// still name; deliver checks both sides again before using them.
struct PhysicsWorld::Event {
    Ref<Collider> a;
    Ref<Collider> b;
    bool begin;
    bool trigger;
};

// Box2D forbids changing the world inside its callbacks, so contacts are recorded during
// the step and reported after it.
class PhysicsWorld::Contacts final : public b2ContactListener {
  public:
    void BeginContact(b2Contact* contact) override { record(contact, true); }
    void EndContact(b2Contact* contact) override { record(contact, false); }

    std::vector<Event> events;

  private:
    // Box2D also calls EndContact when a touching fixture or body is destroyed or disabled, so
    // exits can be recorded outside Step too. They wait in the list for the next deliver.
    void record(b2Contact* contact, bool begin) {
        const b2Fixture* a = contact->GetFixtureA();
        const b2Fixture* b = contact->GetFixtureB();
        events.push_back(Event{Ref<Collider>(colliderOf(a)), Ref<Collider>(colliderOf(b)), begin,
                               a->IsSensor() || b->IsSensor()});
    }
};

// Both tests must agree: Box2D's own category filter, which attach leaves at its defaults, and the
// layer table. Box2D asks when a pair is about to get a contact, so a changed table applies to
// pairs formed afterwards.
class PhysicsWorld::Filter final : public b2ContactFilter {
  public:
    explicit Filter(const PhysicsWorld& world) : world_(world) {}
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
        return b2ContactFilter::ShouldCollide(a, b) &&
               world_.layersCollide(colliderOf(a)->gameObject().layer(),
                                    colliderOf(b)->gameObject().layer());
    }

  private:
    const PhysicsWorld& world_;
};

PhysicsWorld::PhysicsWorld(PhysicsSettings settings)
    : settings_(settings),
      contacts_(std::make_unique<Contacts>()),
      filter_(std::make_unique<Filter>(*this)),
      world_(std::make_unique<b2World>(b2Vec2(settings.gravity.x, settings.gravity.y))) {
    // The b2World keeps these as raw pointers. contacts_ and filter_ are declared before world_,
    // so they are destroyed after it; keep that order.
    world_->SetContactListener(contacts_.get());
    world_->SetContactFilter(filter_.get());
    // One row of 32 bits per layer, with bit b of row a saying whether the two collide. All ones
    // lets each pair collide.
    std::fill(std::begin(collide_), std::end(collide_), 0xFFFFFFFFu);
}

PhysicsWorld::~PhysicsWorld() {
    // Components outlive a world only when the engine is torn down; cut them loose.
    for (Body* body : bodies_) {
        body->world_ = nullptr;
        body->native_ = nullptr;
    }
    // Destroying the b2World frees its bodies and fixtures, so pointers left in the components
    // would dangle.
    for (Collider* collider : colliders_) {
        collider->world_ = nullptr;
        collider->fixture_ = nullptr;
        collider->standing_ = nullptr;
    }
}

// The engine owns the world. One created here gets the default settings; code that wants others
// has to add its own world before the first call.
PhysicsWorld& PhysicsWorld::of(Engine& engine) {
    if (auto* world = engine.findSubsystem<PhysicsWorld>()) {
        return *world;
    }
    return static_cast<PhysicsWorld&>(engine.addSubsystem(std::make_unique<PhysicsWorld>()));
}

// Writes both rows so the answer does not depend on argument order: turning off 3 and 5 clears bit
// 5 of row 3 and bit 3 of row 5. With a equal to b, both references name the same row and the
// second write changes nothing. Layers outside 0 to 31 are ignored.
void PhysicsWorld::setLayersCollide(int a, int b, bool collide) {
    if (a < 0 || a >= 32 || b < 0 || b >= 32) {
        return;
    }
    const auto bitA = 1u << static_cast<unsigned>(a);
    const auto bitB = 1u << static_cast<unsigned>(b);
    auto& rowA = collide_[a];
    auto& rowB = collide_[b];
    rowA = collide ? (rowA | bitB) : (rowA & ~bitB);
    rowB = collide ? (rowB | bitA) : (rowB & ~bitA);
}

bool PhysicsWorld::layersCollide(int a, int b) const {
    // The masks keep the index inside the table and the shift below 32, beyond which it would be
    // undefined.
    return (collide_[a & 31] & (1u << static_cast<unsigned>(b & 31))) != 0;
}

Vec2 PhysicsWorld::gravity() const {
    const b2Vec2 g = world_->GetGravity();
    return {g.x, g.y};
}

void PhysicsWorld::setGravity(Vec2 gravity) {
    world_->SetGravity(b2Vec2(gravity.x, gravity.y));
}

// ---- bookkeeping ----

void PhysicsWorld::add(Body& body) {
    // Must be set before makeNative: that can call attach, which adds a body whose world_ is null,
    // and the body would be listed twice.
    body.world_ = this;
    bodies_.push_back(&body);
    makeNative(body);
}

// Returns the existing native body or builds one from the component's settings and the object's
// transform, then gathers the colliders that belong to it. Repeated calls are cheap, so attach and
// syncBefore call it freely.
b2Body* PhysicsWorld::makeNative(Body& body) {
    if (body.native_ != nullptr) {
        return body.native_;
    }
    const Transform& transform = body.gameObject().transform();
    const Vec3 position = transform.position();
    b2BodyDef def;
    def.type = body.type_ == BodyType::dynamic     ? b2_dynamicBody
               : body.type_ == BodyType::kinematic ? b2_kinematicBody
                                                   : b2_staticBody;
    def.position.Set(position.x, position.y);
    def.angle = transform.rotationDegrees() / kDegrees;
    def.gravityScale = body.gravityScale_;
    def.fixedRotation = body.fixedRotation_;
    def.linearDamping = body.linearDamping_;
    def.bullet = body.bullet_;
    def.linearVelocity.Set(body.startVelocity_.x, body.startVelocity_.y);
    def.enabled = body.isActiveAndEnabled();
    def.userData.pointer = reinterpret_cast<std::uintptr_t>(&body);
    // Has to be stored before the loop below, because attach calls makeNative again and would
    // otherwise create bodies without end.
    body.native_ = world_->CreateBody(&def);
    // The written values are the transform as physics last knew it. syncBefore compares against
    // them to tell a move by game code from physics' own.
    body.writtenX_ = position.x;
    body.writtenY_ = position.y;
    body.writtenAngle_ = transform.rotationDegrees();
    // Shapes made before their body now move onto it.
    for (Collider* collider : body.gameObject().getComponentsInChildren<Collider>()) {
        // The search covers children too, and a child may belong to a different body or not be in
        // this world yet.
        if (collider->world_ != this || collider->attachedBody() != &body) {
            continue;
        }
        // Drops the static body the collider stood on, so that attach can build its fixture on
        // this one.
        if (collider->standing_ != nullptr) {
            detach(*collider);
        }
        if (collider->fixture_ == nullptr && collider->isActiveAndEnabled()) {
            attach(*collider);
        }
    }
    return body.native_;
}

void PhysicsWorld::remove(Body& body) {
    std::erase(bodies_, &body);
    if (body.native_ != nullptr) {
        // DestroyBody frees the fixtures along with the body, so the colliders have to forget them
        // first. The next syncBefore attaches those still active again, to another body or to a
        // static one of their own.
        for (Collider* collider : colliders_) {
            if (collider->fixture_ != nullptr && collider->fixture_->GetBody() == body.native_) {
                collider->fixture_ = nullptr;
                collider->dirty_ = true;
            }
        }
        world_->DestroyBody(body.native_);
    }
    body.native_ = nullptr;
    body.world_ = nullptr;
}

void PhysicsWorld::add(Collider& collider) {
    collider.world_ = this;
    colliders_.push_back(&collider);
    // An inactive collider is just listed; syncBefore attaches it once it is active.
    if (collider.isActiveAndEnabled()) {
        attach(collider);
    }
}

void PhysicsWorld::remove(Collider& collider) {
    // Comes first so that no fixture is left with a user data pointer to a collider that has gone.
    detach(collider);
    std::erase(colliders_, &collider);
    collider.world_ = nullptr;
}

// Finds the native body to carry the shape, works out the shape's place in that body's frame and
// creates the fixture there. Does nothing when a fixture exists, so a collider has one at most.
void PhysicsWorld::attach(Collider& collider) {
    if (collider.fixture_ != nullptr) {
        return;
    }
    GameObject& object = collider.gameObject();
    Body* body = collider.attachedBody();
    b2Body* target = nullptr;
    Vec2 centre = collider.offset_;
    float angle = 0;
    Vec2 scale = worldScale(object);
    if (body != nullptr) {
        if (body->world_ == nullptr) {
            add(*body);  // a body whose onCreate comes later in the same load
        }
        target = makeNative(*body);
        // Creating the body attaches the colliders it finds, possibly this one. Going on would add
        // a second fixture and lose track of the first.
        if (collider.fixture_ != nullptr) {
            return;  // made by makeNative
        }
        // The shape's place in the body's frame.
        const Vec3 at = object.transform().position();
        const float bodyAngle = target->GetAngle();
        const float objectAngle = object.transform().rotationDegrees() / kDegrees;
        const float c = std::cos(objectAngle);
        const float s = std::sin(objectAngle);
        const Vec2 offset{collider.offset_.x * scale.x, collider.offset_.y * scale.y};
        // Scales the offset, turns it by the object's angle and adds the object's position, then
        // GetLocalPoint moves the result into the body's frame. With the body at (1, 0) unrotated,
        // the object at (2, 0) turned 90 degrees and an offset of (0.5, 0), world is (2, 0.5),
        // local is (1, 0.5) and the shape's angle is 90 degrees.
        const b2Vec2 world(at.x + offset.x * c - offset.y * s, at.y + offset.x * s + offset.y * c);
        const b2Vec2 local = target->GetLocalPoint(world);
        centre = {local.x, local.y};
        angle = objectAngle - bodyAngle;
    } else {
        const Vec3 at = object.transform().position();
        b2BodyDef def;
        def.type = b2_staticBody;
        def.position.Set(at.x, at.y);
        def.angle = object.transform().rotationDegrees() / kDegrees;
        // This body takes the object's own position and angle, so the shape needs just the scaled
        // offset and an angle of 0. Box2D makes no contact between two static bodies, so two
        // colliders without a Body do not report each other.
        collider.standing_ = world_->CreateBody(&def);
        target = collider.standing_;
        centre = {collider.offset_.x * scale.x, collider.offset_.y * scale.y};
    }
    std::unique_ptr<b2Shape> shape = collider.makeShape(centre, angle, scale);
    b2FixtureDef def;
    // CreateFixture copies the shape, so the local one may be freed on return.
    def.shape = shape.get();
    def.density = collider.density_;
    def.friction = collider.friction_;
    def.isSensor = collider.trigger_;
    def.userData.pointer = reinterpret_cast<std::uintptr_t>(&collider);
    collider.fixture_ = target->CreateFixture(&def);
    collider.dirty_ = false;
    // Box2D recomputes a body's mass from its shapes when a fixture with density is added, so a
    // configured mass is put back after each attach. A mass_ of 0 or less leaves the computed one.
    // Mass data matters to dynamic bodies alone.
    if (body != nullptr && body->mass_ > 0 && target->GetType() == b2_dynamicBody) {
        b2MassData mass;
        target->GetMassData(&mass);
        mass.mass = body->mass_;
        target->SetMassData(&mass);
    }
}

// The fixture goes first, since destroying the standing body would free it as well. Both pointers
// end up null, which is what attach expects, and a collider with neither is left as it is.
// Contacts that were touching end here and are recorded as exits.
void PhysicsWorld::detach(Collider& collider) {
    if (collider.fixture_ != nullptr) {
        collider.fixture_->GetBody()->DestroyFixture(collider.fixture_);
        collider.fixture_ = nullptr;
    }
    if (collider.standing_ != nullptr) {
        world_->DestroyBody(collider.standing_);
        collider.standing_ = nullptr;
    }
}

// ---- the fixed step ----

void PhysicsWorld::fixedStep(Engine& engine, double fixedDeltaTime) {
    static_cast<void>(engine);
    syncBefore();
    world_->Step(static_cast<float>(fixedDeltaTime), settings_.velocityIterations,
                 settings_.positionIterations);
    syncAfter();
    // Comes last so that receivers see transforms already moved, and runs after Step has unlocked
    // the world so that they may change it. Exits caused by syncBefore go out in the same step.
    deliver();
}

// Bodies are handled before colliders, so a shape attached in the second loop is placed against a
// body already at its new position.
void PhysicsWorld::syncBefore() {
    for (Body* body : bodies_) {
        b2Body* native = makeNative(*body);
        const bool enabled = body->isActiveAndEnabled();
        if (native->IsEnabled() != enabled) {
            native->SetEnabled(enabled);
        }
        // The written values stay as they were while a body is off, so a move made meanwhile is
        // noticed when it is on again.
        if (!enabled) {
            continue;
        }
        const Transform& transform = body->gameObject().transform();
        const Vec3 at = transform.position();
        const float angle = transform.rotationDegrees();
        // Exact comparison works because the written values were read from this same transform.
        // Equal values mean nobody moved it, and the simulation keeps its own position.
        if (at.x != body->writtenX_ || at.y != body->writtenY_ || angle != body->writtenAngle_) {
            native->SetTransform(b2Vec2(at.x, at.y), angle / kDegrees);
            // SetTransform does not wake a sleeping body, which would then hang where it was put.
            native->SetAwake(true);
            body->writtenX_ = at.x;
            body->writtenY_ = at.y;
            body->writtenAngle_ = angle;
        }
    }
    for (Collider* collider : colliders_) {
        const bool wanted = collider->isActiveAndEnabled();
        // A dirty collider is taken down and, if still wanted, rebuilt just below with its current
        // settings. One that was switched off is taken down and stays so.
        if (collider->dirty_ || (!wanted && collider->fixture_ != nullptr)) {
            detach(*collider);
        }
        if (wanted && collider->fixture_ == nullptr) {
            attach(*collider);
        }
        // Step does not move static bodies, so a standing shape gets its object's new position
        // here.
        if (collider->standing_ != nullptr) {
            const Transform& transform = collider->gameObject().transform();
            const Vec3 at = transform.position();
            const b2Vec2 now = collider->standing_->GetPosition();
            if (now.x != at.x || now.y != at.y) {
                collider->standing_->SetTransform(b2Vec2(at.x, at.y),
                                                  transform.rotationDegrees() / kDegrees);
            }
        }
    }
}

void PhysicsWorld::syncAfter() {
    for (Body* body : bodies_) {
        b2Body* native = body->native_;
        if (native == nullptr || !native->IsEnabled() || native->GetType() == b2_staticBody) {
            continue;
        }
        Transform& transform = body->gameObject().transform();
        const b2Vec2 p = native->GetPosition();
        const Vec3 before = transform.position();
        // Box2D knows two axes; depth is carried over from the transform.
        transform.setPosition(Vec3{p.x, p.y, before.z});
        if (!body->fixedRotation_) {
            const GameObject* parent = body->gameObject().parent();
            const float parentAngle = parent == nullptr ? 0 : parent->transform().rotationDegrees();
            // Box2D's angle is in world terms, the field is relative to the parent: a body at 90
            // degrees under a parent at 30 gets 60.
            transform.localRotationDegrees = native->GetAngle() * kDegrees - parentAngle;
        }
        // Read back rather than copied from p, because going through the parent can round. Storing
        // p could make the next syncBefore see a move nobody made.
        const Vec3 after = transform.position();
        body->writtenX_ = after.x;
        body->writtenY_ = after.y;
        body->writtenAngle_ = transform.rotationDegrees();
    }
}

namespace {

// Reports to the receivers on the collider's own object and, when its body sits on another object,
// on that one too. A weapon area below a unit thus reaches both; with collider and body on one
// object, the second slot stays null and nobody hears twice.
template <class Report>
void notify(Collider& self, Collider& other, Report report) {
    GameObject* objects[2] = {&self.gameObject(), nullptr};
    if (Body* body = self.attachedBody(); body != nullptr && &body->gameObject() != objects[0]) {
        objects[1] = &body->gameObject();
    }
    for (GameObject* object : objects) {
        if (object == nullptr) {
            continue;
        }
        for (Component* component : object->components()) {
            auto* receiver = dynamic_cast<ContactReceiver*>(component);
            // Checked for each component, because the receiver before it may have destroyed the
            // other side or switched this one off.
            if (receiver == nullptr || !component->isActiveAndEnabled() || other.isDestroyed()) {
                continue;
            }
            // A receiver that throws a standard exception is logged and the remaining ones still
            // get the report.
            try {
                report(*receiver, other);
            } catch (const std::exception& e) {
                log::error("physics: contact report to '{}' failed: {}", object->name(), e.what());
            }
        }
    }
}

}  // namespace

void PhysicsWorld::deliver() {
    // Takes the list away before reporting. Contacts that end because of a report land in the
    // fresh list and go out next step, instead of growing the vector being walked.
    std::vector<Event> events = std::exchange(contacts_->events, {});
    for (const Event& event : events) {
        for (int side = 0; side < 2; ++side) {
            Collider* self = side == 0 ? event.a.get() : event.b.get();
            Collider* other = side == 0 ? event.b.get() : event.a.get();
            // Tested again for the second side: if a's receiver destroyed b, b does not hear about
            // a.
            if (self == nullptr || other == nullptr || self->isDestroyed() ||
                other->isDestroyed()) {
                break;
            }
            if (event.trigger) {
                notify(*self, *other, [begin = event.begin](ContactReceiver& r, Collider& o) {
                    begin ? r.onTriggerEnter(o) : r.onTriggerExit(o);
                });
            } else {
                notify(*self, *other, [begin = event.begin](ContactReceiver& r, Collider& o) {
                    begin ? r.onCollisionEnter(o) : r.onCollisionExit(o);
                });
            }
        }
    }
}

// ---- ray casts ----

namespace {

// Keeps the nearest accepted hit of a ray. Its accepts test is shared with ContainsPoint, so both
// parts of raycast obey the same mask and trigger setting.
class ClosestHit final : public b2RayCastCallback {
  public:
    ClosestHit(LayerMask mask, bool triggers) : mask_(mask), triggers_(triggers) {}

    bool accepts(const b2Fixture* fixture) const {
        return (triggers_ || !fixture->IsSensor()) &&
               mask_.contains(colliderOf(fixture)->gameObject().layer());
    }
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal,
                        float fraction) override {
        if (!accepts(fixture)) {
            // Tells Box2D to ignore this fixture and carry on with the ray unshortened.
            return -1;
        }
        if (!found || fraction < best) {
            found = fixture;
            best = fraction;
            hitPoint = point;
            hitNormal = normal;
        }
        // Cuts the ray at this hit. Box2D reports fixtures in no order of distance, so after one
        // at 0.8 a nearer one at 0.3 can still arrive, while farther ones drop out.
        return fraction;
    }

    b2Fixture* found = nullptr;
    float best = 1;
    b2Vec2 hitPoint;
    b2Vec2 hitNormal;

  private:
    LayerMask mask_;
    bool triggers_;
};

// The query offers fixtures whose bounding boxes overlap, so TestPoint decides whether the shape
// really holds the point. Returning false ends the search at the first match.
class ContainsPoint final : public b2QueryCallback {
  public:
    ContainsPoint(const ClosestHit& filter, b2Vec2 point) : filter_(filter), point_(point) {}
    bool ReportFixture(b2Fixture* fixture) override {
        if (filter_.accepts(fixture) && fixture->TestPoint(point_)) {
            found = fixture;
            return false;
        }
        return true;
    }
    b2Fixture* found = nullptr;

  private:
    const ClosestHit& filter_;
    b2Vec2 point_;
};

}  // namespace

// Looks first for a shape around the origin, then casts the ray. It sees the native world as it
// stands; transforms moved by game code reach that world in syncBefore.
std::optional<RayHit> PhysicsWorld::raycast(Vec2 origin, Vec2 direction, float length,
                                            LayerMask mask, bool hitTriggers) const {
    const float norm = std::hypot(direction.x, direction.y);
    // Written as negations so that NaN fails as well. A length of 0 is allowed and tests just the
    // origin.
    if (!(norm > 0) || !(length >= 0) || !std::isfinite(length)) {
        return std::nullopt;
    }
    const b2Vec2 start(origin.x, origin.y);
    const b2Vec2 unit(direction.x / norm, direction.y / norm);
    ClosestHit closest(mask, hitTriggers);

    // Box2D's ray cast skips shapes the ray starts inside, so they need this separate query.
    ContainsPoint inside(closest, start);
    b2AABB box;
    box.lowerBound = start - b2Vec2(0.0001f, 0.0001f);
    box.upperBound = start + b2Vec2(0.0001f, 0.0001f);
    world_->QueryAABB(&inside, box);
    if (inside.found != nullptr) {
        Collider* collider = colliderOf(inside.found);
        // No surface was crossed, so the normal points back along the ray.
        return RayHit{collider, &collider->gameObject(), origin, Vec2{-unit.x, -unit.y}, 0};
    }
    // Box2D requires a ray with some length.
    if (length == 0) {
        return std::nullopt;
    }
    world_->RayCast(&closest, start, start + length * unit);
    if (closest.found == nullptr) {
        return std::nullopt;
    }
    Collider* collider = colliderOf(closest.found);
    // The fraction is of the whole ray and unit has length 1, so a hit at 0.25 of a length of 10
    // is 2.5 away, whatever the length of direction.
    return RayHit{collider, &collider->gameObject(), Vec2{closest.hitPoint.x, closest.hitPoint.y},
                  Vec2{closest.hitNormal.x, closest.hitNormal.y}, closest.best * length};
}

}  // namespace platform::engine::physics

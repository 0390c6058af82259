// Fixed-step cost of walking, ray-casting units: the engine (components, physics world,
// transform sync, contact reports) against a bare Box2D world with the same bodies doing
// the same work, in the same run. Prints microseconds per fixed step and the ratio.
//
//   bench_engine_physics [repeats]

#include <box2d/box2d.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/common/arguments.h"
#include "platform/engine/headless_runner.h"
#include "platform/engine/physics/body.h"
#include "platform/engine/physics/collider.h"
#include "platform/engine/physics/names.h"
#include "platform/engine/physics/physics_world.h"
#include "platform/log/log.h"

namespace {

using namespace platform::engine;
using physics::Body;
using physics::BoxCollider;
using physics::LayerMask;
using physics::PhysicsWorld;

// Both sides advance by this same step. A unit walking at kSpeed covers 0.03 length units in each
// one.
constexpr float kStep = 0.02f;
constexpr float kSpeed = 1.5f;
constexpr float kRay = 1.2f;

// Lane layout shared by both worlds: players walk right, enemies walk left, in lanes.
struct Placement {
    float x;
    float y;
    bool player;
};

// Fills lane by lane in turn: i % lanes picks the lane and i / lanes the slot, and even slots hold
// players. With count 100 there are 10 lanes, so i = 37 lands in lane 7, slot 3: an enemy at x =
// 9, y = 21. An even slot and the odd one after it therefore face each other.
std::vector<Placement> layout(int count) {
    std::vector<Placement> units;
    // The floor of 1 keeps the modulo and division below valid when count is under 10.
    const int lanes = std::max(1, count / 10);
    for (int i = 0; i < count; ++i) {
        const int lane = i % lanes;
        const int slot = i / lanes;
        const bool player = slot % 2 == 0;
        units.push_back({static_cast<float>(slot) * 3.0f, static_cast<float>(lane) * 3.0f, player});
    }
    return units;
}

// The engine side: a unit component like the game's, casting ahead and walking.
class Walker : public Component {
  public:
    // Dereferenced without a check in every fixed update, so it has to be set before the first
    // step runs.
    Body* rig = nullptr;
    bool player = true;
    bool haveEnemy = false;

  protected:
    void onFixedUpdate() override {
        const Vec3 at = gameObject().transform().position();
        const float direction = player ? 1.0f : -1.0f;
        const LayerMask enemies =
            LayerMask::of(player ? physics::layers::kEnemy : physics::layers::kPlayer);
        // The ray starts 0.6 ahead of the centre and ends 1.8 ahead. ClosestInMask and the bare
        // step repeat the same geometry, so a change here belongs there too.
        auto hit = PhysicsWorld::of(engine()).raycast({at.x + direction * 0.6f, at.y},
                                                      {direction, 0}, kRay, enemies);
        haveEnemy = hit.has_value();
        const auto v = rig->velocity();
        // Only the horizontal speed is overwritten. A blocked unit stops, and it walks again once
        // a later ray finds nothing.
        rig->setVelocity({haveEnemy ? 0.0f : direction * kSpeed, v.y});
    }
};

// Reads the clock only around the whole loop, so the result is an average and timer overhead is
// spread over all steps. The division needs steps to be above zero.
double timeSteps(int steps, const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) {
        step();
    }
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / steps;
}

// Builds a fresh engine for each repeat and keeps the lowest average, which is the run least
// disturbed by other load. Creation and warm-up stay outside the timed part.
double engineCost(int count, int steps, int repeats) {
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        HeadlessRunner runner;
        // Matches the zero gravity of the bare world, so units stay in their lanes.
        PhysicsWorld::of(runner.engine()).setGravity({0, 0});
        for (const Placement& unit : layout(count)) {
            GameObject& object = runner.engine().createObject("unit");
            object.setLayer(unit.player ? physics::layers::kPlayer : physics::layers::kEnemy);
            object.transform().localPosition = Vec3{unit.x, unit.y, 0};
            object.addComponent<BoxCollider>();
            auto& walker = object.addComponent<Walker>();
            // The Body is added after the Walker, so the pointer is filled in here, before any
            // step can run onFixedUpdate.
            walker.rig = &object.addComponent<Body>();
            walker.player = unit.player;
        }
        for (int i = 0; i < 20; ++i) {
            runner.step(kStep);
        }
        best = std::min(best, timeSteps(steps, [&] { runner.step(kStep); }));
    }
    return best;
}

// Records only whether a fixture of the mask was hit. The flag is never reset, so each ray needs a
// new object.
class ClosestInMask final : public b2RayCastCallback {
  public:
    explicit ClosestInMask(std::uint16_t mask) : mask_(mask) {}
    float ReportFixture(b2Fixture* fixture, const b2Vec2&, const b2Vec2&, float fraction) override {
        // Returning -1 tells Box2D to ignore this fixture and go on, so units of the caster's own
        // side do not block the ray.
        if ((fixture->GetFilterData().categoryBits & mask_) == 0) {
            return -1;
        }
        hit = true;
        // Returning the fraction shortens the ray to this hit, so Box2D can skip everything
        // farther away.
        return fraction;
    }
    bool hit = false;

  private:
    std::uint16_t mask_;
};

double bareCost(int count, int steps, int repeats) {
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        // The world owns the bodies; the pointers in units are valid only while it lives.
        b2World world(b2Vec2(0, 0));
        struct Unit {
            b2Body* body;
            bool player;
        };
        std::vector<Unit> units;
        for (const Placement& unit : layout(count)) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.fixedRotation = true;
            def.position.Set(unit.x, unit.y);
            b2Body* body = world.CreateBody(&def);
            b2PolygonShape box;
            // SetAsBox takes half extents, so this is a 1 by 1 box, and a ray starting 0.6 from
            // the centre begins outside its own body.
            box.SetAsBox(0.5f, 0.5f);
            b2FixtureDef fixture;
            fixture.shape = &box;
            fixture.density = 1;
            // Category 1 is a player and 2 an enemy; the ray mask below is the opposite one.
            // Collision masks keep their defaults, so both sides still collide.
            fixture.filter.categoryBits = unit.player ? 1 : 2;
            body->CreateFixture(&fixture);
            units.push_back({body, unit.player});
        }
        // All rays are cast and velocities set before the world moves, so every unit sees the
        // positions left by the previous step.
        auto step = [&] {
            for (const Unit& unit : units) {
                const float direction = unit.player ? 1.0f : -1.0f;
                const b2Vec2 at = unit.body->GetPosition();
                const b2Vec2 from(at.x + direction * 0.6f, at.y);
                ClosestInMask ray(unit.player ? 2 : 1);
                world.RayCast(&ray, from, from + b2Vec2(direction * kRay, 0));
                const b2Vec2 v = unit.body->GetLinearVelocity();
                unit.body->SetLinearVelocity(b2Vec2(ray.hit ? 0.0f : direction * kSpeed, v.y));
            }
            world.Step(kStep, 8, 3);
        };
        // Facing pairs start 3 apart and close 0.06 per step. A ray reaches a box once the centres
        // are within 2.3, which happens after 12 steps, inside this warm-up.
        for (int i = 0; i < 20; ++i) {
            step();
        }
        best = std::min(best, timeSteps(steps, step));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments args(argc, argv,
                                "bench_engine_physics: fixed-step cost of ray-casting units, "
                                "engine against bare Box2D\nUsage: bench_engine_physics "
                                "[repeats, default 5]\n",
                                {}, 1);
    const int repeats = static_cast<int>(args.number(0, 5, 1));
    platform::log::setConsoleEnabled(false);
    std::printf("fixed-step cost of walking, ray-casting bodies (best of %d)\n", repeats);
    std::printf("%8s %14s %14s %8s\n", "bodies", "engine us", "bare us", "ratio");
    for (int count : {10, 100, 1000}) {
        // Fewer steps for larger worlds, with a floor of 200: 10 bodies get 4000 steps, 100 get
        // 400, and 1000 get 200 rather than 40.
        const int steps = std::max(200, 40000 / count);
        const double engine = engineCost(count, steps, repeats);
        const double bare = bareCost(count, steps, repeats);
        std::printf("%8d %14.2f %14.2f %8.2f\n", count, engine, bare, engine / bare);
    }
    return 0;
}

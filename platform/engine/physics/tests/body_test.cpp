// Bodies: velocity, gravity scale, forces and impulses on the fixed step, transforms that
// follow the body, game moves that move the body, and the freeze at time scale 0.

#include "platform/engine/physics/body.h"

#include <gtest/gtest.h>

#include "platform/engine/headless_runner.h"
#include "platform/engine/physics/collider.h"
#include "platform/engine/physics/physics_world.h"

namespace platform::engine::physics {
namespace {

constexpr double kStep = 0.02;  // one fixed step per turn

// Runs bodies in a headless engine, where the tests advance time themselves and read results
// between turns.
class BodyTest : public ::testing::Test {
  protected:
    // The position is set before the components are added, so the body starts there. The collider
    // goes on first and has no body on its object until the next line.
    Body& makeBody(Vec3 at, float gravityScale) {
        GameObject& object = runner.engine().createObject("unit");
        object.transform().localPosition = at;
        object.addComponent<BoxCollider>();
        Body& body = object.addComponent<Body>();
        body.setGravityScale(gravityScale);
        return body;
    }
    Vec3 positionOf(Body& body) { return body.gameObject().transform().position(); }

    HeadlessRunner runner;
};

// Expects 2.5 * 0.02 = 0.05 units a step, so x goes from 1 to 1.5 over the ten steps. Checking
// after each one catches uneven motion that a final position would hide.
TEST_F(BodyTest, AVelocityWithoutGravityMovesTheSameDistanceEveryFixedStep) {
    Body& body = makeBody({1, 2, 5}, 0);
    body.setVelocity({2.5f, 0});
    for (int step = 1; step <= 10; ++step) {
        runner.step(kStep);
        // Makes sure a turn ran exactly one fixed step; otherwise the distance expected below
        // would be wrong.
        ASSERT_EQ(runner.engine().time().fixedStepCount(), static_cast<std::uint64_t>(step));
        EXPECT_NEAR(positionOf(body).x, 1 + 2.5 * kStep * step, 1e-4) << "step " << step;
        EXPECT_NEAR(positionOf(body).y, 2, 1e-6);
        EXPECT_FLOAT_EQ(positionOf(body).z, 5);  // depth is not physics'
    }
    EXPECT_NEAR(body.velocity().x, 2.5, 1e-6);
}

TEST_F(BodyTest, GravityScaleDecidesWhetherABodyFalls) {
    Body& floating = makeBody({0, 0, 0}, 0);
    Body& falling = makeBody({10, 0, 0}, 1);
    runner.runFor(0.5, kStep);
    EXPECT_NEAR(positionOf(floating).y, 0, 1e-6);
    EXPECT_LT(positionOf(falling).y, -0.9);  // about 9.81 * 0.5^2 / 2
    // Half a second of gravity gives about -9.81 * 0.5 = -4.9. The bound leaves room for a step or
    // two, each worth about 0.2.
    EXPECT_LT(falling.velocity().y, -4.5);
    // Turning gravity off keeps the velocity it has.
    falling.setGravityScale(0);
    const float vy = falling.velocity().y;
    runner.step(kStep);
    EXPECT_NEAR(falling.velocity().y, vy, 1e-5);
}

// An impulse changes velocity by impulse / mass, with no step in between. A force has to act over
// time, adding force / mass * 0.02: for a mass of 1, -50 gives -1 after one step.
TEST_F(BodyTest, AnImpulseChangesVelocityAtOnceAndAForceActsForOneStep) {
    Body& pushed = makeBody({0, 0, 0}, 0);
    Body& forced = makeBody({10, 0, 0}, 0);
    const float mass = pushed.mass();
    // The mass is a divisor in the expectations below.
    ASSERT_GT(mass, 0);
    pushed.addForce({3, 0}, ForceMode::impulse);
    EXPECT_NEAR(pushed.velocity().x, 3 / mass, 1e-5);
    forced.addForce({-50, 0}, ForceMode::force);
    runner.step(kStep);
    EXPECT_NEAR(forced.velocity().x, -50 / mass * kStep, 1e-4);
    runner.step(kStep);  // the force was for one step only
    // The same value as after the first step: had the force lasted, it would have doubled.
    EXPECT_NEAR(forced.velocity().x, -50 / mass * kStep, 1e-4);
}

// The first step settles the body at the origin. The new position then differs from the one
// physics last wrote, so syncBefore carries it over, and without gravity or velocity nothing else
// moves the body.
TEST_F(BodyTest, ATransformMovedByGameCodeMovesTheBody) {
    Body& body = makeBody({0, 0, 0}, 0);
    runner.step(kStep);
    body.gameObject().transform().localPosition = Vec3{7, -3, 0};
    runner.step(kStep);
    EXPECT_NEAR(body.position().x, 7, 1e-6);
    EXPECT_NEAR(body.position().y, -3, 1e-6);
}

TEST_F(BodyTest, TimeScaleZeroFreezesBodiesAndGravity) {
    Body& walking = makeBody({0, 0, 0}, 0);
    Body& falling = makeBody({5, 0, 0}, 1);
    walking.setVelocity({1, 0});
    runner.step(kStep);
    const Vec3 walkAt = positionOf(walking);
    const Vec3 fallAt = positionOf(falling);
    const Vec2 fallVelocity = falling.velocity();
    ASSERT_TRUE(runner.engine().setTimeScale(0));
    runner.runFor(1.0, kStep);
    // Compared exactly, since with no fixed step run nothing should write to the transform or the
    // velocity.
    EXPECT_EQ(positionOf(walking), walkAt);
    EXPECT_EQ(positionOf(falling), fallAt);
    EXPECT_EQ(falling.velocity(), fallVelocity);
    ASSERT_TRUE(runner.engine().setTimeScale(1));
    runner.step(kStep);
    // Moves again without a new setVelocity, so the velocity outlived the freeze.
    EXPECT_GT(positionOf(walking).x, walkAt.x);
}

TEST_F(BodyTest, ADeactivatedObjectsBodyStopsAndADestroyedOneLeavesTheWorld) {
    Body& body = makeBody({0, 0, 0}, 0);
    body.setVelocity({1, 0});
    PhysicsWorld& world = PhysicsWorld::of(runner.engine());
    EXPECT_EQ(world.bodyCount(), 1u);
    // The component stays in the world's list; syncBefore disables its native body, so Step leaves
    // it where it is.
    body.gameObject().setActive(false);
    runner.runFor(0.2, kStep);
    EXPECT_NEAR(positionOf(body).x, 0, 1e-6);
    body.gameObject().setActive(true);
    runner.step(kStep);
    // The velocity set at the start still applies after the object is back on.
    EXPECT_GT(positionOf(body).x, 0);
    body.gameObject().destroy();
    runner.step(kStep);
    // Read after a turn has passed since destroy, not straight after the call.
    EXPECT_EQ(world.bodyCount(), 0u);
}

TEST_F(BodyTest, UnitsStandOnAFloorWithTheirOwnShape) {
    GameObject& floor = runner.engine().createObject("floor");
    floor.setTag("floor");
    // The floor has no Body, so it stands on a static native body of its own.
    floor.addComponent<BoxCollider>().setSize({100, 1});
    Body& unit = makeBody({0, 3, 0}, 1);
    // The unit's underside starts at 2.5, two units above the floor's top, and takes about 0.64
    // seconds to fall that far. Three seconds leave time to come to rest.
    runner.runFor(3, kStep);
    // Resting on the floor's top (0.5) with its half height (0.5).
    EXPECT_NEAR(positionOf(unit).y, 1.0, 0.05);
}

}  // namespace
}  // namespace platform::engine::physics

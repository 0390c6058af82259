// Ray casts: the first hit among the layers of the mask, within the length, with its
// distance.

#include <gtest/gtest.h>

#include "platform/engine/headless_runner.h"
#include "platform/engine/physics/collider.h"
#include "platform/engine/physics/names.h"
#include "platform/engine/physics/physics_world.h"

namespace platform::engine::physics {
namespace {

// Three 1 x 1 boxes stand on the x axis, centred at 1 (trigger), 2 (player) and 3 (enemy). Seen
// from the origin, their near faces are at 0.5, 1.5 and 2.5, the distances the tests expect. The
// kept pointers do not own the objects and are good only while the runner lives.
class RaycastTest : public ::testing::Test {
  protected:
    void SetUp() override {
        enemy = &place("enemy", 3, layers::kEnemy);
        player = &place("player", 2, layers::kPlayer);
        trigger = &place("trigger", 1, layers::kDefault);
        trigger->getComponent<Collider>()->setTrigger(true);
        // One turn runs between the placing and the first cast, so the casts meet the scene as a
        // step leaves it.
        runner.step(0.02);
    }
    GameObject& place(const std::string& name, float x, int layer) {
        GameObject& object = runner.engine().createObject(name);
        object.setLayer(layer);
        object.transform().localPosition = Vec3{x, 0, 0};
        object.addComponent<BoxCollider>();  // 1 x 1
        return object;
    }
    PhysicsWorld& world() { return PhysicsWorld::of(runner.engine()); }

    HeadlessRunner runner;
    GameObject* enemy = nullptr;
    GameObject* player = nullptr;
    GameObject* trigger = nullptr;
};

// The distance is compared only when a hit is expected, so cases without one leave it at 0.
struct RayCase {
    const char* label;
    Vec2 origin;
    Vec2 direction;
    float length;
    LayerMask mask;
    const char* hit;  // nullptr: nothing
    float distance;
};

// The enemy's near face is at 3 - 0.5 = 2.5, so a length of 2.4 misses it and 2.6 reaches it.
// Direction (5, 0) gives the same 2.5, so length and distance count world units, not multiples of
// the direction. An origin at 3.2 lies inside the box (2.5 to 3.5) and gives distance 0.
TEST_F(RaycastTest, TheFirstHitRespectsMaskLengthAndDirection) {
    const LayerMask enemyMask = LayerMask::of(layers::kEnemy);
    const LayerMask playerMask = LayerMask::of(layers::kPlayer);
    const RayCase cases[] = {
        {"enemy behind a player", {0, 0}, {1, 0}, 10, enemyMask, "enemy", 2.5f},
        {"player first", {0, 0}, {1, 0}, 10, playerMask | enemyMask, "player", 1.5f},
        {"too short", {0, 0}, {1, 0}, 2.4f, enemyMask, nullptr, 0},
        {"just long enough", {0, 0}, {1, 0}, 2.6f, enemyMask, "enemy", 2.5f},
        {"direction need not be unit", {0, 0}, {5, 0}, 2.6f, enemyMask, "enemy", 2.5f},
        {"wrong way", {0, 0}, {-1, 0}, 10, enemyMask, nullptr, 0},
        {"above everything", {0, 2}, {1, 0}, 10, LayerMask::everything(), nullptr, 0},
        {"triggers count", {0, 0}, {1, 0}, 10, LayerMask::everything(), "trigger", 0.5f},
        {"origin inside", {3.2f, 0}, {-1, 0}, 1, enemyMask, "enemy", 0},
        {"empty mask", {0, 0}, {1, 0}, 10, LayerMask{}, nullptr, 0},
    };
    for (const RayCase& ray : cases) {
        SCOPED_TRACE(ray.label);
        auto hit = world().raycast(ray.origin, ray.direction, ray.length, ray.mask);
        if (ray.hit == nullptr) {
            EXPECT_FALSE(hit.has_value());
            continue;
        }
        // A failed ASSERT leaves the whole test, so the later cases do not run; it guards the
        // dereferences below.
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->object->name(), ray.hit);
        EXPECT_EQ(&hit->collider->gameObject(), hit->object);
        EXPECT_NEAR(hit->distance, ray.distance, 1e-3);
    }
}

// The last argument, false, leaves triggers out, so the nearest box is the player's. With the
// player switched off and a turn run, the same ray goes on to the enemy and meets its left face at
// x = 2.5, whose normal points back along the ray.
TEST_F(RaycastTest, TriggersCanBeLeftOutAndSwitchedOffObjectsAreNotHit) {
    auto hit = world().raycast({0, 0}, {1, 0}, 10, LayerMask::everything(), false);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->object, player);
    player->setActive(false);
    runner.step(0.02);
    hit = world().raycast({0, 0}, {1, 0}, 10, LayerMask::everything(), false);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->object, enemy);
    EXPECT_NEAR(hit->point.x, 2.5, 1e-3);
    EXPECT_NEAR(hit->normal.x, -1, 1e-3);
}

}  // namespace
}  // namespace platform::engine::physics

// The camera maps world units to pixels and back.

#include "platform/engine/physics/camera.h"

#include <gtest/gtest.h>

#include "platform/engine/data/data_loader.h"
#include "platform/engine/headless_runner.h"
#include "platform/engine/physics/body.h"
#include "platform/engine/physics/collider.h"
#include "platform/engine/physics/physics_components.h"
#include "platform/engine/physics/physics_world.h"

namespace platform::engine::physics {
namespace {

// The camera's position (10, 5) lands in the middle of the view, (400, 300). At 50 pixels a unit,
// (12, 6) is 100 pixels to the right and 50 up, giving (500, 250).
TEST(CameraTest, WorldUnitsMapToPixelsAroundTheCameraCentre) {
    HeadlessRunner runner;
    GameObject& object = runner.engine().createObject("camera");
    object.transform().localPosition = Vec3{10, 5, -10};
    Camera& camera = object.addComponent<Camera>();
    camera.setPixelsPerUnit(50);
    const Vec2 view{800, 600};
    EXPECT_EQ(camera.worldToPixel({10, 5, 0}, view), (Vec2{400, 300}));
    EXPECT_EQ(camera.worldToPixel({12, 6, 0}, view), (Vec2{500, 250}));  // y grows down
    // Depth comes back as 0, not as the camera's own -10.
    EXPECT_EQ(camera.pixelToWorld({500, 250}, view), (Vec3{12, 6, 0}));
    // Half of 600 pixels at 50 a unit is 6.
    EXPECT_FLOAT_EQ(camera.halfHeightWorld(view), 6);
    EXPECT_EQ(Camera::main(runner.engine()), &camera);
    object.setActive(false);
    // A camera on an inactive object does not count as the main one.
    EXPECT_EQ(Camera::main(runner.engine()), nullptr);
}

TEST(CameraTest, PhysicsComponentsAreRegisteredForData) {
    data::ComponentRegistry registry;
    // Comes before the loader is created from the same registry, so the templates can name these
    // components.
    registerComponents(registry);
    for (const char* name : {"Body", "BoxCollider", "CircleCollider", "Camera"}) {
        EXPECT_NE(registry.find(name), nullptr) << name;
    }
    EXPECT_TRUE(registry.find("Body")->hasField("gravityScale"));
    EXPECT_TRUE(registry.find("BoxCollider")->hasField("isTrigger"));

    // A unit template from data walks with its configured velocity; its weapon area
    // starts switched off and belongs to the unit's body.
    auto loader = data::DataLoader::create(registry, PHYSICS_FIXTURES);
    HeadlessRunner runner;
    GameObject& walker =
        runner.engine().instantiate(loader->objectTemplate("walker.json"), Vec3{1, 0, 0});
    auto* body = walker.getComponent<Body>();
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->mass(), 2);
    auto* weapon = walker.children().at(0)->getComponent<Collider>();
    ASSERT_NE(weapon, nullptr);
    // The weapon sits on a child without a body of its own, so it belongs to the one on the
    // parent.
    EXPECT_EQ(weapon->attachedBody(), body);
    EXPECT_TRUE(weapon->isTrigger());
    runner.step(0.02);
    // Starts at 1 and moves 0.06 in one step of 0.02, which is a speed of 3 units a second.
    EXPECT_NEAR(walker.transform().position().x, 1.06, 1e-4);
    // Switched off, the weapon has no fixture, yet its transform still follows its parent: it sits
    // one unit ahead, so 1.06 becomes 2.06.
    EXPECT_FALSE(weapon->inWorld());
    EXPECT_NEAR(walker.children().at(0)->transform().position().x, 2.06, 1e-4);

    // A collider listed before its body in the data still ends up on that body.
    GameObject& reversed =
        runner.engine().instantiate(loader->objectTemplate("collider_first.json"), Vec3{0, 5, 0});
    auto* box = reversed.getComponent<Collider>();
    // Asked before a step has run, so the collider must have been attached during instantiation
    // and not by the next syncBefore.
    ASSERT_TRUE(box->inWorld());
    EXPECT_EQ(box->attachedBody(), reversed.getComponent<Body>());
    runner.step(0.02);
    // Moving by -0.04 in 0.02 seconds means -2 units a second, which shows that the shape's body
    // took its velocity from the data.
    EXPECT_NEAR(reversed.transform().position().x, -0.04, 1e-4);
    // The walker made earlier and this object; a collider's own static body would not be counted.
    EXPECT_EQ(PhysicsWorld::of(runner.engine()).bodyCount(), 2u);
}

}  // namespace
}  // namespace platform::engine::physics

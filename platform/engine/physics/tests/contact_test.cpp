// Trigger and collision reports: once per entry and exit, to both sides, never for shapes
// that are off, and safe when a report destroys the other side.

#include <gtest/gtest.h>

#include "platform/engine/headless_runner.h"
#include "platform/engine/physics/body.h"
#include "platform/engine/physics/collider.h"
#include "platform/engine/physics/contact_receiver.h"
#include "platform/engine/physics/names.h"
#include "platform/engine/physics/physics_world.h"

namespace platform::engine::physics {
namespace {

constexpr double kStep = 0.02;

// Deriving from Component as well lets the world find it among an object's components by
// dynamic_cast. Ends of solid collisions are not recorded, so `seen` shows them nowhere.
class Recorder : public Component, public ContactReceiver {
  public:
    std::vector<std::string> seen;
    bool destroyArrivals = false;

    void onTriggerEnter(Collider& other) override {
        seen.push_back("enter:" + other.gameObject().name());
        // Destroys the other object in the middle of a delivery, so what follows in the same list
        // must cope with it.
        if (destroyArrivals) {
            other.gameObject().destroy();
        }
    }
    void onTriggerExit(Collider& other) override {
        seen.push_back("exit:" + other.gameObject().name());
    }
    void onCollisionEnter(Collider& other) override {
        seen.push_back("hit:" + other.gameObject().name());
    }
};

class ContactTest : public ::testing::Test {
  protected:
    // Has no Body, so its trigger area rests on a static native body and does not move.
    GameObject& makeBase(float x) {
        GameObject& base = runner.engine().createObject("base");
        base.transform().localPosition = Vec3{x, 0, 0};
        base.addComponent<BoxCollider>().setTrigger(true);
        base.addComponent<Recorder>();
        return base;
    }
    // With gravity scale 0 the unit slides along x at vx, and contacts depend on x alone. The
    // layer is set before the shape exists, so the filter knows it from the first contact.
    GameObject& makeUnit(const std::string& name, float x, float vx, int layer) {
        GameObject& unit = runner.engine().createObject(name);
        unit.setLayer(layer);
        unit.transform().localPosition = Vec3{x, 0, 0};
        unit.addComponent<BoxCollider>();
        Body& body = unit.addComponent<Body>();
        body.setGravityScale(0);
        body.setVelocity({vx, 0});
        unit.addComponent<Recorder>();
        return unit;
    }
    // Requires a Recorder on the object, which makeBase and makeUnit both add.
    static std::vector<std::string>& seen(GameObject& object) {
        return object.getComponent<Recorder>()->seen;
    }

    HeadlessRunner runner;
};

// The unit covers 0.1 a step. Boxes one unit wide meet when the centres are 1 apart, so entry
// comes near x = 4, about 40 steps in, and exit near x = 6.
TEST_F(ContactTest, ATriggerReportsEntryOnceToBothSidesAndExitOnce) {
    GameObject& base = makeBase(5);
    GameObject& unit = makeUnit("unit", 0, 5, layers::kPlayer);
    runner.runUntil([&] { return !seen(base).empty(); }, 200, kStep);
    EXPECT_EQ(seen(base), (std::vector<std::string>{"enter:unit"}));
    EXPECT_EQ(seen(unit), (std::vector<std::string>{"enter:base"}));
    // Still inside for a while: no repeat.
    runner.step(kStep);
    runner.step(kStep);
    EXPECT_EQ(seen(base).size(), 1u);
    // Another 1.5 seconds at speed 5 is 7.5 units, well past the far edge.
    runner.runFor(1.5, kStep);  // through and out the other side
    EXPECT_EQ(seen(base), (std::vector<std::string>{"enter:unit", "exit:unit"}));
    EXPECT_EQ(seen(unit), (std::vector<std::string>{"enter:base", "exit:base"}));
}

TEST_F(ContactTest, ADisabledTriggerReportsNothingUntilEnabled) {
    GameObject& base = makeBase(0);
    Collider& area = *base.getComponent<Collider>();
    area.setEnabled(false);
    // Placed right on the area and standing still, so a report can come only from the area being
    // switched on, not from movement.
    GameObject& unit = makeUnit("unit", 0, 0, layers::kEnemy);
    runner.runFor(0.2, kStep);
    EXPECT_TRUE(seen(base).empty());
    EXPECT_FALSE(area.inWorld());
    area.setEnabled(true);  // a weapon's swing switching its area on
    // The first step attaches the shape again before the world advances. The second shows that the
    // entry is not repeated.
    runner.step(kStep);
    runner.step(kStep);
    EXPECT_EQ(seen(base), (std::vector<std::string>{"enter:unit"}));
    EXPECT_EQ(seen(unit), (std::vector<std::string>{"enter:base"}));
}

// The units start two apart at the same speed and do not touch each other. They reach the base's
// edge at x = 2 after about 0.4 and 0.8 seconds, so the second arrival tests reports after a
// destruction.
TEST_F(ContactTest, AReportThatDestroysTheArrivalIsSafe) {
    GameObject& base = makeBase(3);
    base.getComponent<Recorder>()->destroyArrivals = true;
    makeUnit("first", 0, 5, layers::kPlayer);
    makeUnit("second", -2, 5, layers::kPlayer);
    runner.runFor(2, kStep);
    // No exits appear: a unit's contact ends because it was destroyed, and such reports are
    // skipped.
    EXPECT_EQ(seen(base), (std::vector<std::string>{"enter:first", "enter:second"}));
    EXPECT_EQ(runner.engine().findObject("first"), nullptr);
    EXPECT_EQ(runner.engine().findObject("second"), nullptr);
    // The base has no Body, so nothing is left to count.
    EXPECT_EQ(PhysicsWorld::of(runner.engine()).bodyCount(), 0u);
}

TEST_F(ContactTest, LayersThatDoNotCollideNeitherPushNorReport) {
    // Set before the units exist, so the first contact between them is already filtered. Using one
    // layer twice clears that layer's bit in its own row.
    PhysicsWorld::of(runner.engine()).setLayersCollide(layers::kPlayer, layers::kPlayer, false);
    GameObject& a = makeUnit("a", 0, 0, layers::kPlayer);
    GameObject& b = makeUnit("b", 0.5f, 0, layers::kPlayer);
    GameObject& c = makeUnit("c", 10, 0, layers::kPlayer);
    GameObject& d = makeUnit("d", 10.5f, 0, layers::kEnemy);
    runner.runFor(0.5, kStep);
    // Overlapping players pass through each other, untouched and unreported.
    EXPECT_TRUE(seen(a).empty());
    EXPECT_TRUE(seen(b).empty());
    // Still overlapping by half a unit where they started, so no push took place.
    EXPECT_NEAR(a.transform().position().x, 0, 1e-6);
    EXPECT_NEAR(b.transform().position().x, 0.5, 1e-6);
    // A player and an enemy push apart and both hear of it.
    EXPECT_EQ(seen(c), (std::vector<std::string>{"hit:d"}));
    EXPECT_EQ(seen(d), (std::vector<std::string>{"hit:c"}));
    // They began 0.5 apart and unit boxes clear each other at 1; the bound allows for Box2D
    // leaving a slight overlap.
    EXPECT_GT(d.transform().position().x - c.transform().position().x, 0.9);
}

}  // namespace
}  // namespace platform::engine::physics

// One live instance across scene loads: the copy a later load brings destroys its own
// object, and its end leaves the first one in place.

#include "platform/engine/single_instance.h"

#include <gtest/gtest.h>

#include "platform/engine/headless_runner.h"

namespace platform::engine {
namespace {

// Stands for a component that wants one live instance: onCreate claims the static slot, onDestroy
// hands it back, and created counts this component's successful claims.
class Keeper : public Component {
  public:
    static inline Keeper* instance = nullptr;
    int created = 0;

  protected:
    void onCreate() override {
        // A refused claim returns before the count and before keepAcrossLoads, so the copy is not
        // marked to outlive later loads.
        if (!claimSingleInstance(instance, *this)) {
            return;
        }
        ++created;
        gameObject().keepAcrossLoads();
    }
    void onDestroy() override { releaseSingleInstance(instance, *this); }
};

TEST(SingleInstance, ACopyFromALaterLoadDestroysItsObjectAndTheFirstStays) {
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    // Both scenes share this builder, so loading the second one creates a Keeper while the first
    // is still alive.
    auto build = [](Engine& target) {
        GameObject& holder = target.createObject("Holder");
        target.createObject("Child", &holder);
        holder.addComponent<Keeper>();
    };
    engine.scenes().add(0, "start", build);
    engine.scenes().add(1, "again", build);
    engine.loadScene(0);
    runner.step();
    Keeper* first = Keeper::instance;
    ASSERT_NE(first, nullptr);

    engine.loadScene(1);
    runner.step();
    runner.step();
    // The copy calls releaseSingleInstance too when it ends, and that must not clear a slot held
    // by another component.
    EXPECT_EQ(Keeper::instance, first);
    EXPECT_EQ(first->created, 1);
    EXPECT_EQ(engine.findComponents<Keeper>().size(), 1u);
    EXPECT_EQ(engine.hierarchyRoots().size(), 1u) << "the copy's object went with it";

    // Ending the holder itself does empty the slot.
    engine.destroy(first->gameObject());
    runner.step();
    EXPECT_EQ(Keeper::instance, nullptr);
}

}  // namespace
}  // namespace platform::engine

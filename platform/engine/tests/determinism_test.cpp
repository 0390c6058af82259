#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "platform/engine/headless_runner.h"
#include "platform/engine/tests/probe.h"

namespace platform::engine {
namespace {

using testing::Trace;

// A unit that walks by its speed every fixed step and removes itself after `lifeSteps`.
class Walker : public Component {
  public:
    Walker(Trace& trace, float speed, int lifeSteps)
        : trace_(&trace), speed_(speed), lifeSteps_(lifeSteps) {}
    void boost(float extra) { speed_ += extra; }

  protected:
    void onStart() override {
        trace_->push_back(fmt::format("{} spawned at t={:.3f} x={:.3f}", gameObject().id(),
                                      time().time(), gameObject().transform().position().x));
    }
    void onFixedUpdate() override {
        gameObject().transform().localPosition.x += speed_ * static_cast<float>(time().deltaTime());
        if (++steps_ == lifeSteps_) {
            trace_->push_back(fmt::format("{} done at fixed t={:.3f} x={:.4f}", gameObject().id(),
                                          time().fixedTime(),
                                          gameObject().transform().localPosition.x));
            gameObject().destroy();
        }
    }

  private:
    Trace* trace_;
    float speed_;
    int lifeSteps_;
    int steps_ = 0;
};

// Spawns walkers from a template on a game-time schedule, slows time for a while, and
// loads the second scene after a few seconds; survives the load.
class Director : public Component {
  public:
    explicit Director(Trace& trace) : trace_(&trace) {}

    // "Input": reaches the game thread through the run queue.
    void boostAll(float extra) {
        trace_->push_back(fmt::format("input at turn {}", time().frameCount()));
        for (Walker* walker : engine().findComponents<Walker>()) {
            walker->boost(extra);
        }
    }

  protected:
    void onStart() override {
        engine().keepAcrossLoads(gameObject());
        startRoutine(spawn());
        startRoutine(slowMotion());
    }

  private:
    Routine spawn() {
        const ObjectTemplate walker("Walker", [this](GameObject& object) {
            object.addComponent<Walker>(*trace_, 1.0f + static_cast<float>(spawned_ % 3),
                                        7 + spawned_ % 5);
        });
        for (;;) {
            co_await waitSeconds(0.3);
            engine().instantiate(walker, {static_cast<float>(spawned_), 0, 0});
            ++spawned_;
            if (spawned_ == 8) {
                engine().loadScene(2);
                trace_->push_back(fmt::format("load requested at t={:.3f}", time().time()));
            }
        }
    }
    Routine slowMotion() {
        co_await waitSeconds(1.0);
        engine().setTimeScale(0.5);
        co_await waitUnscaledSeconds(0.4);
        engine().setTimeScale(1);
        trace_->push_back(fmt::format("normal speed at t={:.3f}", time().time()));
    }

    Trace* trace_;
    int spawned_ = 0;
};

// One scripted run: irregular real deltas from a fixed generator; "input" posted at the
// given turns.
Trace scriptedRun(const std::map<int, float>& inputs) {
    Trace trace;
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    engine.scenes().add(1, "field", [&trace](Engine& e) {
        e.createObject("Director").addComponent<Director>(trace);
    });
    engine.scenes().add(2, "after", [&trace](Engine& e) {
        e.createObject("Marker");
        trace.push_back(fmt::format("scene 2 built at t={:.3f}", e.time().time()));
    });
    engine.loadScene(1);
    std::uint32_t state = 12345;
    for (int turn = 1; turn <= 240; ++turn) {
        if (auto input = inputs.find(turn); input != inputs.end()) {
            engine.post([&engine, extra = input->second] {
                engine.findComponent<Director>()->boostAll(extra);
            });
        }
        state = state * 1664525U + 1013904223U;
        runner.step(0.008 + static_cast<double>(state >> 24) / 255.0 * 0.03);  // 8..38 ms
    }
    trace.push_back(fmt::format("end: t={:.4f} fixed={} objects={}", engine.time().time(),
                                engine.time().fixedStepCount(), engine.objectCount()));
    return trace;
}

TEST(Determinism, TwoRunsWithTheSameInputsProduceIdenticalTraces) {
    const std::map<int, float> inputs{{40, 0.5f}, {90, 2.0f}, {91, -1.0f}};
    const Trace first = scriptedRun(inputs);
    const Trace second = scriptedRun(inputs);
    EXPECT_EQ(first, second);
    EXPECT_GT(first.size(), 20U);  // the script did spawn, walk, load and slow down

    // The trace does reflect the inputs, so equality above is not vacuous.
    const Trace otherInputs = scriptedRun({{40, 0.5f}, {90, 2.5f}});
    EXPECT_NE(first, otherInputs);
}

}  // namespace
}  // namespace platform::engine

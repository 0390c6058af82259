#pragma once
// cloudctl's game thread: a headless engine turned in real time (50 turns a second) on
// the thread that made it, so that the SDK's reports and the work other threads post
// run there.

#include <functional>

#include "platform/engine/headless_runner.h"

namespace cloudctl {

class GameLoop {
  public:
    static constexpr double kTurnSeconds = 0.02;

    // Game thread: turns the loop until `done` holds (checked after every turn).
    void runUntil(const std::function<bool()>& done);
    // Any thread: runs `work` on the game thread at its next turn; false once the loop
    // has stopped.
    bool post(std::function<void()> work);
    // Game thread: the quit notices and the teardown of the engine's objects (the
    // event pump disposes the connections still registered).
    void quit();

    platform::engine::Engine& engine() { return runner_.engine(); }

  private:
    platform::engine::HeadlessRunner runner_;
};

}  // namespace cloudctl

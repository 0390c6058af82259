#pragma once
// The host the engine runs in: headless (no window) or a desktop window. It reads input
// and window events at the start of each turn and presents the frame at its end. Game
// thread only.

namespace platform::engine {

class Engine;

class Frontend {
  public:
    virtual ~Frontend() = default;

    // Start of each turn, before the run queue is drained: poll events; may call
    // Engine::requestQuit or Engine::sendApplicationPause.
    virtual void beginTurn(Engine& engine) = 0;
    // After the frame's subsystems: draw and present.
    virtual void present(Engine& engine) = 0;
};

// Reads nothing and draws nothing: what tests and the demo run with.
class HeadlessFrontend final : public Frontend {
  public:
    void beginTurn(Engine&) override {}
    void present(Engine&) override {}
};

}  // namespace platform::engine

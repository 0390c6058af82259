#pragma once
// What draws a frame's draw list. The SDL2 front end draws into its window; headless runs
// use the recording renderer, so tests can look at what would have been drawn.

#include <cstdint>
#include <memory>

#include "platform/engine/frontend.h"
#include "platform/engine/render/draw_list.h"

namespace platform::engine::render {

class Renderer {
  public:
    virtual ~Renderer() = default;
    // Game thread. `list` is valid only during the call.
    virtual void render(const DrawList& list) = 0;
};

class RecordingRenderer final : public Renderer {
  public:
    void render(const DrawList& list) override {
        last_ = list;
        ++frames_;
    }
    const DrawList& last() const { return last_; }
    std::uint64_t frames() const { return frames_; }

  private:
    DrawList last_;
    std::uint64_t frames_ = 0;
};

// A window-less front end that builds the draw list each turn and hands it to a
// recording renderer.
class RecordingFrontend final : public Frontend {
  public:
    void beginTurn(Engine&) override {}
    void present(Engine& engine) override;
    const RecordingRenderer& renderer() const { return renderer_; }

  private:
    RecordingRenderer renderer_;
};

}  // namespace platform::engine::render

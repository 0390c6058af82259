#pragma once
// How the game world maps onto the logical screen: the world point at the screen's
// centre and the logical pixels per world unit. Add one to the engine to change the
// default (world origin at the centre, 100 pixels per unit); a camera component may move
// it each frame.

#include "platform/engine/subsystem.h"
#include "platform/engine/ui/color.h"

namespace platform::engine::render {

struct View2D {
    float centerX = 0;  // world units
    float centerY = 0;
    float pixelsPerUnit = 100;
};

class RenderView final : public Subsystem {
  public:
    View2D view;
    ui::Color clearColor{30, 30, 36, 255};

    // The engine's view, added with the defaults when it has none.
    static RenderView& install(Engine& engine);
};

}  // namespace platform::engine::render

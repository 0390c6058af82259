#pragma once
// Builds the frame's draw list from the live scene: sprites first (world, through the
// scene's main camera, else the engine's RenderView), then the UI in its draw order
// (ui/draw_order.h) with filled images cut to their fill, texts as styled runs, and masks as clip
// rectangles. An animator on a sprite's or image's object supplies the tint and picture it shows.
// Game thread.

#include "platform/engine/render/draw_list.h"

namespace platform::engine {
class Engine;
}

namespace platform::engine::render {

DrawList buildDrawList(Engine& engine);

}  // namespace platform::engine::render

/*
 * Answers lookups in a finished draw list and ties drawing to the engine: the recording front end
 * builds a list for each present and passes it straight to its renderer.
 */
#include "platform/engine/render/draw_list.h"

#include "platform/engine/engine.h"
#include "platform/engine/render/draw_list_builder.h"
#include "platform/engine/render/renderer.h"
#include "platform/engine/render/view.h"

namespace platform::engine::render {

// Searches from the back, because later commands cover earlier ones. Texts are passed over, so a
// label on a panel yields the panel.
const DrawCommand* DrawList::topAt(float x, float y) const {
    for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
        if (it->kind != DrawKind::text && it->dest.contains(x, y) &&
            (!it->clipped || it->clip.contains(x, y)) && it->color.a > 0) {
            return &*it;
        }
    }
    return nullptr;
}

const DrawCommand* DrawList::find(const std::string& object) const {
    for (const DrawCommand& command : commands) {
        if (command.object == object) {
            return &command;
        }
    }
    return nullptr;
}

// Calling it again returns the view already there, with its settings kept.
RenderView& RenderView::install(Engine& engine) {
    if (RenderView* existing = engine.findSubsystem<RenderView>()) {
        return *existing;
    }
    return static_cast<RenderView&>(engine.addSubsystem(std::make_unique<RenderView>()));
}

void RecordingFrontend::present(Engine& engine) {
    renderer_.render(buildDrawList(engine));
}

}  // namespace platform::engine::render

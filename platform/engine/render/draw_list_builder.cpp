/*
 * Turns the live scene into draw commands in logical pixels. The size, the view and the clear
 * colour are settled first, because the passes that follow place things by them. Sprites and UI
 * append to one list, so the order of appending is the order of drawing. Sprites and images go
 * through the same animation step, and whether a command is a plain fill or a picture is decided
 * only after it.
 */
#include "platform/engine/render/draw_list_builder.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/animation/animator.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/physics/camera.h"
#include "platform/engine/render/sprite.h"
#include "platform/engine/render/view.h"
#include "platform/engine/ui/draw_order.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/ui_system.h"

namespace platform::engine::render {
namespace {

// Canvas units (y up) to logical pixels (y down): the same scale, flipped.
PixelRect toPixels(const ui::Rect& r, float screenHeight) {
    // The top edge in canvas units becomes the pixel y: on a screen 600 high, a rect from 0 to 10
    // starts at 600 - 10 = 590.
    return {r.x, screenHeight - r.top(), r.width, r.height};
}

Color toColor(const data::Colour& c) {
    auto byte = [](float f) {
        // Clamping comes first, so a value outside 0..1 cannot wrap around in the byte; 0.5 gives
        // 127.5, which rounds to 128.
        return static_cast<std::uint8_t>(std::lround(std::clamp(f, 0.0F, 1.0F) * 255));
    };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

// What an animator on the object shows now replaces the configured tint and picture.
void applyAnimation(const GameObject& object, Color& color, std::string& picture) {
    const auto* animator = object.getComponent<animation::Animator>();
    if (animator == nullptr || !animator->isActiveAndEnabled()) {
        return;
    }
    const animation::AnimationPose& pose = animator->pose();
    if (pose.tint) {
        color = toColor(*pose.tint);
    }
    // A pose without a picture, or with an empty one, leaves the configured picture in place.
    if (pose.picture && !pose.picture->empty()) {
        picture = pose.picture->name;
    }
}

void addSprites(const Engine& engine, const View2D& view, DrawList& list) {
    std::vector<Sprite*> sprites;
    for (Sprite* sprite : engine.findComponents<Sprite>()) {
        if (sprite->enabled()) {
            sprites.push_back(sprite);
        }
    }
    // The sort must be stable: sprites of equal order keep the sequence in which the engine listed
    // them.
    std::stable_sort(sprites.begin(), sprites.end(), [](const Sprite* a, const Sprite* b) {
        return a->sortingOrder < b->sortingOrder;
    });
    for (const Sprite* sprite : sprites) {
        const Transform& t = sprite->gameObject().transform();
        const Vec3 at = t.position();
        // The absolute scale keeps the size positive when an object is mirrored; the sign of the x
        // scale goes into flipX below.
        const float w = sprite->width * std::abs(t.localScale.x) * view.pixelsPerUnit;
        const float h = sprite->height * std::abs(t.localScale.y) * view.pixelsPerUnit;
        // The view's centre lands in the middle of the screen. At 100 pixels per unit on 800 x
        // 600, with the view at the origin, world (1, 0.5) becomes (400 + 100, 300 - 50) = (500,
        // 250).
        const float cx = (at.x - view.centerX) * view.pixelsPerUnit + list.width / 2;
        const float cy = list.height / 2 - (at.y - view.centerY) * view.pixelsPerUnit;
        DrawCommand command;
        command.object = sprite->gameObject().name();
        command.dest = {cx - w / 2, cy - h / 2, w, h};
        command.color = sprite->color;
        command.picture = sprite->picture;
        applyAnimation(sprite->gameObject(), command.color, command.picture);
        // Decided after the animation, which may have given a picture to a sprite configured
        // without one.
        command.kind = command.picture.empty() ? DrawKind::fill : DrawKind::picture;
        command.rotationDegrees = -t.rotationDegrees();  // counter-clockwise in the world
        // The two flips cancel out: a sprite with flipX set on an object with a negative x scale
        // is drawn unflipped.
        command.flipX = sprite->flipX != (t.localScale.x < 0);
        list.commands.push_back(std::move(command));
    }
}

// Shrinks the rectangle and the shown part of the picture by the same fraction, so the picture is
// cut rather than squeezed. At fill 0.25 from the end, a bar 100 wide moves right by 75, shows u
// from 0.75 to 1 and becomes 25 wide.
void cutToFill(const ui::Image& image, DrawCommand& command) {
    const float f = image.fillAmount();
    PixelRect& d = command.dest;
    switch (image.fillMethod) {
        case ui::FillMethod::none:
            return;
        case ui::FillMethod::horizontal:
            if (image.fillFromEnd) {
                // The shift needs the full width, so it comes before the width is multiplied by
                // the fill.
                d.x += d.width * (1 - f);
                command.u0 = 1 - f;
            } else {
                command.u1 = f;
            }
            d.width *= f;
            return;
        case ui::FillMethod::vertical:
            if (image.fillFromEnd) {  // from the top
                command.v1 = f;
            } else {  // from the bottom
                // Pixel y points down, so filling from the bottom moves the top edge down: at fill
                // 0.25 and height 100, by 75.
                d.y += d.height * (1 - f);
                command.v0 = 1 - f;
            }
            d.height *= f;
            return;
    }
}

// The texts of the input fields that have the focus, when the caret shows (it blinks
// twice a second of real time).
std::vector<const ui::Text*> caretTexts(const Engine& engine) {
    std::vector<const ui::Text*> texts;
    // The caret shows in the first half of each second: at 3.2 s it is there, at 3.7 s it is not.
    if (std::fmod(engine.time().unscaledTime(), 1.0) >= 0.5) {
        return texts;
    }
    for (const ui::InputField* field : engine.findComponents<ui::InputField>()) {
        if (field->isFocused() && field->textComponent) {
            texts.push_back(field->textComponent.get());
        }
    }
    return texts;
}

void addUi(const Engine& engine, DrawList& list) {
    const std::vector<const ui::Text*> carets = caretTexts(engine);
    for (const ui::DrawItem& item : ui::collectDrawOrder(engine)) {
        DrawCommand command;
        command.object = item.object->name();
        command.dest = toPixels(item.rect, list.height);
        command.clipped = item.clipped;
        if (item.clipped) {
            command.clip = toPixels(item.clip, list.height);
        }
        command.color = item.graphic->color;
        if (const auto* text = dynamic_cast<const ui::Text*>(item.graphic)) {
            command.kind = DrawKind::text;
            command.runs = text->runs();
            command.alignment = text->alignment;
            command.minFontSize = text->minFontSize;
            // The caret joins the command's own copy of the runs, so the field's text stays as it
            // is. It is added before the check for emptiness, so an empty field with the focus
            // still draws its caret.
            if (std::find(carets.begin(), carets.end(), text) != carets.end()) {
                command.runs.push_back(
                    ui::TextRun{"|", ui::TextStyle{text->color, text->fontSize, false, false}});
            }
            if (command.runs.empty()) {
                continue;
            }
            if (text->shadowColor.a > 0) {
                // The shadow copies the finished command and is appended before it, so it lies
                // under the text.
                DrawCommand shadow = command;
                shadow.runs = text->runs();  // without the caret
                for (ui::TextRun& run : shadow.runs) {
                    // Scaling by the run's own alpha makes a faint run cast a faint shadow: 200 *
                    // 128 / 255 = 100.
                    const auto alpha = text->shadowColor.a * run.style.color.a / 255;
                    run.style.color = text->shadowColor;
                    run.style.color.a = static_cast<std::uint8_t>(alpha);
                }
                shadow.dest.x += text->shadowOffset.x;
                shadow.dest.y -= text->shadowOffset.y;  // canvas y up, pixels y down
                list.commands.push_back(std::move(shadow));
            }
        } else if (const auto* image = dynamic_cast<const ui::Image*>(item.graphic)) {
            command.picture = image->picture;
            // A negative x scale turns the picture about its vertical axis (a token facing
            // the way it walks).
            command.flipX = item.object->transform().localScale.x < 0;
            applyAnimation(*item.object, command.color, command.picture);
            command.kind = command.picture.empty() ? DrawKind::fill : DrawKind::picture;
            cutToFill(*image, command);
            if (command.dest.width <= 0 || command.dest.height <= 0) {
                continue;  // filled to nothing
            }
        }
        // Tested after the animation, so an animated tint can hide an image or bring back one
        // configured as transparent.
        if (command.color.a == 0) {
            continue;  // catches touches, shows nothing
        }
        list.commands.push_back(std::move(command));
    }
}

}  // namespace

DrawList buildDrawList(Engine& engine) {
    DrawList list;
    const ui::UiSystem* ui = engine.findSubsystem<ui::UiSystem>();
    const ui::Vec2 size = ui != nullptr ? ui->logicalSize() : ui::kDefaultLogicalSize;
    list.width = size.x;
    list.height = size.y;
    const RenderView* settings = engine.findSubsystem<RenderView>();
    View2D view = settings != nullptr ? settings->view : View2D{};
    if (settings != nullptr) {
        list.clearColor = settings->clearColor;
    }
    // A camera in the scene, when there is one, decides the view.
    if (const physics::Camera* camera = physics::Camera::main(engine)) {
        const Vec3 at = camera->gameObject().transform().position();
        view = View2D{at.x, at.y, camera->pixelsPerUnit()};
        list.clearColor = toColor(camera->background());
        list.clearColor.a = 255;
    }
    addSprites(engine, view, list);
    addUi(engine, list);
    return list;
}

}  // namespace platform::engine::render

// What a frame would draw: order, placement, fills, text runs and clipping.

#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/headless_runner.h"
#include "platform/engine/physics/camera.h"
#include "platform/engine/render/draw_list_builder.h"
#include "platform/engine/render/renderer.h"
#include "platform/engine/render/sprite.h"
#include "platform/engine/render/view.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/rect_mask.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/ui_rect.h"
#include "platform/engine/ui/ui_system.h"

namespace platform::engine::render {
namespace {

// Members are initialised in the order they are declared, so the runner must stay first: the UI
// system, the view and the canvas are all made from its engine. The logical screen is 800 x 600,
// which puts its centre at (400, 300), the point that the expected sprite positions start from.
class DrawLists : public ::testing::Test {
  protected:
    HeadlessRunner runner;
    ui::UiSystem& ui = ui::UiSystem::install(runner.engine(), {800, 600});
    RenderView& view = RenderView::install(runner.engine());
    GameObject& canvas = makeCanvas();

    Engine& engine() { return runner.engine(); }
    GameObject& makeCanvas() {
        GameObject& object = runner.engine().createObject("Canvas");
        object.addComponent<ui::Canvas>();
        return object;
    }
    // Anchored at the parent's bottom-left corner, pivot at its own bottom-left corner.
    GameObject& element(GameObject& parent, const std::string& name, ui::Rect r) {
        GameObject& object = engine().createObject(name, &parent);
        auto& rect = object.addComponent<ui::UiRect>();
        rect.anchorMin = rect.anchorMax = {0, 0};
        rect.pivot = {0, 0};
        rect.anchoredPosition = {r.x, r.y};
        // Both anchors are the same point, so sizeDelta is the element's size itself and the rect
        // passed in can be read as bottom-left corner and size, relative to the parent.
        rect.sizeDelta = {r.width, r.height};
        return object;
    }
};

// Ground is created after Unit but has the lower sorting order, so its place at the front of the
// list shows that the sort, not creation, decides. Icon is a child of Panel and is drawn over it.
TEST_F(DrawLists, SpritesUnderTheUiAndUiInHierarchyOrderFlippedToScreenPixels) {
    GameObject& unit = engine().createObject("Unit");
    unit.transform().localPosition = {1, 0.5F, 0};
    auto& sprite = unit.addComponent<Sprite>();
    sprite.width = 0.5F;
    sprite.height = 1;
    sprite.color = {10, 20, 30, 255};
    GameObject& ground = engine().createObject("Ground");
    ground.addComponent<Sprite>().sortingOrder = -1;

    GameObject& panel = element(canvas, "Panel", {100, 50, 200, 100});
    panel.addComponent<ui::Image>().color = {200, 0, 0, 255};
    GameObject& icon = element(panel, "Icon", {10, 10, 20, 20});
    icon.addComponent<ui::Image>().picture = "coin";

    const DrawList list = buildDrawList(engine());
    ASSERT_EQ(list.commands.size(), 4U);
    EXPECT_EQ(list.commands[0].object, "Ground") << "lower sorting order first";
    EXPECT_EQ(list.commands[1].object, "Unit");
    EXPECT_EQ(list.commands[2].object, "Panel");
    EXPECT_EQ(list.commands[3].object, "Icon");
    // World (1, 0.5) at 100 px per unit from the screen centre (400, 300), y down.
    EXPECT_EQ(list.commands[1].dest, (PixelRect{475, 200, 50, 100}));
    // Canvas y up, 600 high: a panel 50..150 from the bottom is 450..550 from the top.
    EXPECT_EQ(list.commands[2].dest, (PixelRect{100, 450, 200, 100}));
    EXPECT_EQ(list.commands[2].kind, DrawKind::fill);
    EXPECT_EQ(list.commands[3].kind, DrawKind::picture);
    // The icon's corner is (100 + 10, 50 + 10) in canvas units and its top edge is at 80, so its
    // pixel y is 600 - 80 = 520.
    EXPECT_EQ(list.commands[3].dest, (PixelRect{110, 520, 20, 20}));
    // The first point is inside the icon, the second is left of its edge at 110 and so falls on
    // the panel, and the third is over nothing.
    EXPECT_EQ(list.topAt(115, 525), &list.commands[3]);
    EXPECT_EQ(list.topAt(105, 525), &list.commands[2]);
    EXPECT_EQ(list.topAt(700, 10), nullptr);
    EXPECT_FALSE(list.commands[3].flipX);
    // The negative scale sets only the flip; the rectangle stays where it was.
    icon.transform().localScale.x = -1;  // turned to face the other way
    const DrawList turned = buildDrawList(engine());
    EXPECT_TRUE(turned.find("Icon")->flipX);
    EXPECT_EQ(turned.find("Icon")->dest, (PixelRect{110, 520, 20, 20}));
}

// With the view centred on x = 2 at 50 pixels per unit, the unit at the origin is centred at 400 -
// 100 = 300, so its 50 pixel box starts at 275. The Hud element depends only on the screen height:
// 600 - 10 = 590.
TEST_F(DrawLists, ViewMovesTheWorldButNotTheUi) {
    GameObject& unit = engine().createObject("Unit");
    unit.addComponent<Sprite>();
    element(canvas, "Hud", {0, 0, 10, 10}).addComponent<ui::Image>();
    view.view = View2D{2, 0, 50};
    const DrawList list = buildDrawList(engine());
    EXPECT_EQ(list.find("Unit")->dest, (PixelRect{275, 275, 50, 50}));
    EXPECT_EQ(list.find("Hud")->dest, (PixelRect{0, 590, 10, 10}));
}

// No view is set on the RenderView here, so the 20 pixels per unit can come only from the camera.
// The unit's centre is at (400 + 20, 300 + 20) = (420, 320), and half of its 20 pixels off each
// gives (410, 310).
TEST_F(DrawLists, SceneCameraDecidesTheViewAndTheClearColour) {
    GameObject& unit = engine().createObject("Unit");
    unit.addComponent<Sprite>();
    GameObject& camera = engine().createObject("Main Camera");
    camera.transform().localPosition = {-1, 1, 0};
    auto& lens = camera.addComponent<physics::Camera>();
    lens.setPixelsPerUnit(20);
    const DrawList list = buildDrawList(engine());
    // The world origin is one unit right of and one below the camera's centre.
    EXPECT_EQ(list.find("Unit")->dest, (PixelRect{410, 310, 20, 20}));
    EXPECT_EQ(list.clearColor, (Color{0, 0, 0, 255}));
}

TEST_F(DrawLists, FilledImagesShowOnlyTheirFill) {
    struct Case {
        ui::FillMethod method;
        bool fromEnd;
        PixelRect dest;
        float u0, v0, u1, v1;
    };
    // The bar covers pixels 0..100 across and 500..600 down, and a quarter of it is filled.
    // Filling from the bottom keeps the lowest 25 pixels, so y is 500 + 75 = 575 and v starts at
    // 0.75; filling from the top keeps y at 500 and ends v at 0.25.
    const Case cases[] = {
        {ui::FillMethod::horizontal, false, {0, 500, 25, 100}, 0, 0, 0.25F, 1},
        {ui::FillMethod::horizontal, true, {75, 500, 25, 100}, 0.75F, 0, 1, 1},
        {ui::FillMethod::vertical, false, {0, 575, 100, 25}, 0, 0.75F, 1, 1},
        {ui::FillMethod::vertical, true, {0, 500, 100, 25}, 0, 0, 1, 0.25F},
        {ui::FillMethod::none, false, {0, 500, 100, 100}, 0, 0, 1, 1},
    };
    GameObject& bar = element(canvas, "Bar", {0, 0, 100, 100});
    auto& image = bar.addComponent<ui::Image>();
    image.picture = "bar";
    image.setFillAmount(0.25F);
    for (const Case& c : cases) {
        image.fillMethod = c.method;
        image.fillFromEnd = c.fromEnd;
        const DrawList list = buildDrawList(engine());
        const DrawCommand* command = list.find("Bar");
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->dest, c.dest) << static_cast<int>(c.method) << c.fromEnd;
        EXPECT_FLOAT_EQ(command->u0, c.u0);
        EXPECT_FLOAT_EQ(command->v0, c.v0);
        EXPECT_FLOAT_EQ(command->u1, c.u1);
        EXPECT_FLOAT_EQ(command->v1, c.v1);
    }
    // At fill 0 the cut leaves no width, so the image gets no command at all.
    image.fillMethod = ui::FillMethod::horizontal;
    image.setFillAmount(0);
    EXPECT_EQ(buildDrawList(engine()).find("Bar"), nullptr) << "an empty fill draws nothing";
}

// The colour tag splits the text into two runs and is not part of either. The inactive element and
// the one with alpha 0 give no commands, so the label's is the only one; that count also shows
// that a text has no shadow unless one is set.
TEST_F(DrawLists, TextCarriesStyledRunsAndHiddenOrInvisibleThingsAreLeftOut) {
    GameObject& label = element(canvas, "Label", {0, 0, 300, 40});
    auto& text = label.addComponent<ui::Text>();
    text.fontSize = 20;
    text.setText("庫存<color=#FF0000>售完</color>");
    GameObject& hidden = element(canvas, "Hidden", {0, 0, 300, 40});
    hidden.addComponent<ui::Image>();
    hidden.setActive(false);
    GameObject& clear = element(canvas, "Clear", {0, 0, 300, 40});
    clear.addComponent<ui::Image>().color.a = 0;

    const DrawList list = buildDrawList(engine());
    ASSERT_EQ(list.commands.size(), 1U);
    const DrawCommand& command = list.commands[0];
    EXPECT_EQ(command.kind, DrawKind::text);
    ASSERT_EQ(command.runs.size(), 2U);
    EXPECT_EQ(command.runs[1].text, "售完");
    EXPECT_EQ(command.runs[1].style.color, (Color{255, 0, 0, 255}));
}

// The label's top edge is at 140, so its pixel y is 600 - 140 = 460. The offset (3, -2) has y up,
// so the shadow moves 3 right and 2 down, to (103, 462). Alpha 80 in hex is 128, which makes the
// second run's shadow 200 * 128 / 255 = 100.
TEST_F(DrawLists, AShadowedTextIsDrawnFirstInItsShadowColourShifted) {
    GameObject& label = element(canvas, "Label", {100, 100, 300, 40});
    auto& text = label.addComponent<ui::Text>();
    text.color = {255, 240, 200, 255};
    text.setText("開始<color=#FF000080>遊戲</color>");
    text.shadowColor = {40, 20, 0, 200};
    text.shadowOffset = {3, -2};

    const DrawList list = buildDrawList(engine());
    ASSERT_EQ(list.commands.size(), 2U);
    const DrawCommand& shadow = list.commands[0];
    const DrawCommand& front = list.commands[1];
    EXPECT_EQ(shadow.dest, (PixelRect{103, 462, 300, 40}));
    EXPECT_EQ(front.dest, (PixelRect{100, 460, 300, 40}));
    ASSERT_EQ(shadow.runs.size(), 2U);
    EXPECT_EQ(shadow.runs[0].text, "開始");
    EXPECT_EQ(shadow.runs[0].style.color, (Color{40, 20, 0, 200}));
    EXPECT_EQ(shadow.runs[1].style.color, (Color{40, 20, 0, 100})) << "as see-through as its run";
    EXPECT_EQ(front.runs[1].style.color, (Color{255, 0, 0, 128}));

    text.shadowColor.a = 0;
    EXPECT_EQ(buildDrawList(engine()).commands.size(), 1U) << "a transparent shadow is none";
}

// No turn has run when the caret is first expected, so the clock is at 0. The steps bring it to
// 0.6, in the hidden half of the second, and then to 1.1, in the visible half of the next one.
// Selecting the object gives the field its focus, and clearing the selection takes the caret away.
TEST_F(DrawLists, FocusedInputFieldShowsABlinkingCaret) {
    GameObject& object = element(canvas, "Name", {0, 0, 300, 40});
    auto& field = object.addComponent<ui::InputField>();
    GameObject& shown = element(object, "Text", {0, 0, 300, 40});
    field.textComponent = &shown.addComponent<ui::Text>();
    field.setText("河狸");
    auto lastRun = [&] {
        const DrawList list = buildDrawList(engine());
        const DrawCommand* command = list.find("Text");
        std::string drawn;
        // The conditional yields a vector of its own, which the loop keeps alive; without a
        // command it is empty and the result is an empty string.
        for (const auto& run : command != nullptr ? command->runs : std::vector<ui::TextRun>{}) {
            drawn += run.text;
        }
        return drawn;
    };
    EXPECT_EQ(lastRun(), "河狸");
    ui.setSelected(&object);
    EXPECT_EQ(lastRun(), "河狸|");
    runner.step(0.6);  // the caret's off half of the second
    EXPECT_EQ(lastRun(), "河狸");
    runner.step(0.5);
    EXPECT_EQ(lastRun(), "河狸|");
    ui.setSelected(nullptr);
    EXPECT_EQ(lastRun(), "河狸");
    EXPECT_EQ(field.text(), "河狸") << "the caret is drawn, never typed";
}

// The card spans x 250 to 350 and the viewport 100 to 300, so 280 is in both, while 320 is on the
// card but outside the clip. The viewport's top edge at 200 gives the clip a pixel y of 600 - 200
// = 400.
TEST_F(DrawLists, MaskedChildrenCarryTheMaskAsClip) {
    GameObject& viewport = element(canvas, "Viewport", {100, 100, 200, 100});
    viewport.addComponent<ui::RectMask>();
    GameObject& card = element(viewport, "Card", {150, 0, 100, 100});
    card.addComponent<ui::Image>();
    const DrawList list = buildDrawList(engine());
    const DrawCommand* command = list.find("Card");
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(command->clipped);
    EXPECT_EQ(command->clip, (PixelRect{100, 400, 200, 100}));
    EXPECT_NE(list.topAt(280, 450), nullptr);
    EXPECT_EQ(list.topAt(320, 450), nullptr) << "the part outside the viewport is not seen";
}

TEST_F(DrawLists, RecordingFrontendRecordsEachTurn) {
    element(canvas, "Panel", {0, 0, 10, 10}).addComponent<ui::Image>();
    auto frontend = std::make_unique<RecordingFrontend>();
    // The address is taken before the move, because the unique_ptr is empty afterwards; the object
    // itself stays put and belongs to the engine.
    const RecordingFrontend* recorder = frontend.get();
    engine().setFrontend(std::move(frontend));
    runner.step();
    runner.step();
    EXPECT_EQ(recorder->renderer().frames(), 2U);
    // The recorder keeps a copy of the list, so it can still be read after the turn that built it.
    EXPECT_NE(recorder->renderer().last().find("Panel"), nullptr);
    EXPECT_EQ(recorder->renderer().last().clearColor, view.clearColor);
}

}  // namespace
}  // namespace platform::engine::render

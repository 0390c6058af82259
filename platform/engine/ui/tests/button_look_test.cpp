// A button's look follows its state: pressed while held and over it, normal again when
// the pointer leaves or lifts, tinted while it takes no input.

#include "platform/engine/ui/button_look.h"

#include "platform/engine/ui/tests/ui_fixture.h"

namespace platform::engine::ui::testing {
namespace {

// Places a button of 240 by 72 around (400, 300), so it covers x 280..520 and y 264..336; the
// pointer positions in the tests rely on these edges.
class ButtonLooks : public UiTest {
  protected:
    ButtonLooks() {
        GameObject& root = canvas();
        start = &button(root, "Start", {400, 300}, {240, 72}, clicks);
        image = start->gameObject().getComponent<Image>();
        image->picture = "pictures/ui/button_primary_normal.png";
        image->color = {255, 255, 255, 255};
        look = &start->gameObject().addComponent<ButtonLook>();
        look->pressed = "pictures/ui/button_primary_pressed.png";
        // The label is placed at y 36 inside the button, so it has to read 36 - 4 = 32 while
        // pressed.
        look->pressedDrop = 4;
        label = element(start->gameObject(), "Label", {120, 36}, {240, 72}).getComponent<UiRect>();
        runner.step();
    }
    // Runs a frame after each event, so a check sees the look that this one event led to.
    void send(InputEvent event) {
        ui.push(std::move(event));
        runner.step();
    }
    float labelY() const { return label->anchoredPosition.y; }

    int clicks = 0;
    Button* start = nullptr;
    Image* image = nullptr;
    ButtonLook* look = nullptr;
    UiRect* label = nullptr;
};

TEST_F(ButtonLooks, PressedWhileHeldOverTheButtonNormalOnceLeftOrLifted) {
    const std::string normal = "pictures/ui/button_primary_normal.png";
    const std::string pressed = "pictures/ui/button_primary_pressed.png";
    send(InputEvent::pointerDown({400, 300}));
    EXPECT_EQ(image->picture, pressed);
    EXPECT_FLOAT_EQ(labelY(), 32) << "the label sinks with the button";
    // Moves below the bottom edge at 264 with the pointer still down.
    send(InputEvent::pointerMove({400, 100}));
    EXPECT_EQ(image->picture, normal) << "off the button a release would not click";
    EXPECT_FLOAT_EQ(labelY(), 36);
    // Back inside during the same press, so the pressed look returns without a new pointerDown.
    send(InputEvent::pointerMove({410, 305}));
    EXPECT_EQ(image->picture, pressed);
    send(InputEvent::pointerUp({410, 305}));
    EXPECT_EQ(image->picture, normal);
    EXPECT_FLOAT_EQ(labelY(), 36);
    // Leaving and coming back did not cost the click, and the whole sequence counts as one.
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonLooks, AButtonThatTakesNoInputIsTintedAndNeverPressed) {
    start->interactable = false;
    send(InputEvent::pointerDown({400, 300}));
    EXPECT_EQ(image->color, (Color{150, 150, 150, 255}));
    EXPECT_EQ(image->picture, "pictures/ui/button_primary_normal.png");
    EXPECT_FALSE(look->showsPressed());
    // Released before the button takes input again, so the press cannot turn into a click
    // afterwards.
    send(InputEvent::pointerUp({400, 300}));
    start->interactable = true;
    // The colour is checked after a frame has run with the new state.
    runner.step();
    EXPECT_EQ(image->color, (Color{255, 255, 255, 255}));
    EXPECT_EQ(clicks, 0);
}

}  // namespace
}  // namespace platform::engine::ui::testing

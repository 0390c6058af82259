// What a tap reaches: the front-most graphic that catches touches, in draw order.

#include <gtest/gtest.h>

#include "platform/engine/ui/rect_mask.h"
#include "ui_fixture.h"

namespace platform::engine::ui::testing {
namespace {

using HitTesting = UiTest;

// Back spans x 300 to 500 and Front 350 to 550, so x = 420 lies in both and x = 310 in Back alone.
// tapAt() returns the object that took the click, which lets the test tell the receiver apart from
// the counters.
TEST_F(HitTesting, ClickReachesTheTopMostControlOnly) {
    GameObject& root = canvas();
    int back = 0;
    int front = 0;
    Button& backButton = button(root, "Back", {400, 300}, {200, 100}, back);
    Button& frontButton = button(root, "Front", {450, 300}, {200, 100}, front);

    // Where they overlap the later sibling is on top.
    EXPECT_EQ(driver.tapAt({420, 300}), &frontButton.gameObject());
    // Both counters are checked after each tap, since a tap passed on to a second button would
    // otherwise go unnoticed.
    EXPECT_EQ(front, 1);
    EXPECT_EQ(back, 0);
    // Where only the back one lies, it gets the tap.
    EXPECT_EQ(driver.tapAt({310, 300}), &backButton.gameObject());
    EXPECT_EQ(back, 1);
    EXPECT_EQ(front, 1);
}

// The canvas with order 10 is created first on purpose: if creation order decided, the later
// Canvas would win. Both buttons cover the same square, so the tap aimed at Under lands on Ok.
TEST_F(HitTesting, HigherSortOrderCanvasIsOnTopWhateverTheCreationOrder) {
    GameObject& top = canvas("Popup", 10);
    GameObject& bottom = canvas("Canvas", 0);
    int popup = 0;
    int under = 0;
    button(top, "Ok", {400, 300}, {100, 100}, popup);
    button(bottom, "Under", {400, 300}, {100, 100}, under);
    driver.click("Canvas/Under");
    EXPECT_EQ(popup, 1);
    EXPECT_EQ(under, 0);
}

// The label stretches over the whole button and its Image is the front-most graphic, yet it has no
// click handler. The click therefore climbs the parents to the nearest object that has one, and
// click() returns that object, not the graphic that was hit.
TEST_F(HitTesting, ClickOnAChildGraphicReachesTheButtonAboveIt) {
    GameObject& root = canvas();
    int clicks = 0;
    Button& ok = button(root, "Ok", {400, 300}, {200, 80}, clicks);
    GameObject& label = engine().createObject("Label", &ok.gameObject());
    label.addComponent<UiRect>().stretch();
    label.addComponent<Image>();
    EXPECT_EQ(driver.click("Canvas/Ok/Label"), &ok.gameObject());
    EXPECT_EQ(clicks, 1);
}

// The mask is a sibling of the button, not its child, so climbing from the mask never meets the
// button and the tap ends without a receiver.
TEST_F(HitTesting, MaskOverAButtonBlocksTheTapUntilItIsHidden) {
    GameObject& root = canvas();
    int clicks = 0;
    button(root, "UnitButton", {400, 300}, {100, 100}, clicks);
    Image& mask = cover(root, "Mask", {400, 300}, {100, 100});

    EXPECT_EQ(driver.click("Canvas/UnitButton"), nullptr);
    EXPECT_EQ(clicks, 0);
    // lastPressHit() gives the graphic under the press even when nothing handled the click, which
    // tells a blocked tap from one that hit nothing.
    EXPECT_EQ(ui.lastPressHit(), &mask.gameObject());

    mask.gameObject().setActive(false);  // the cooldown is over
    driver.click("Canvas/UnitButton");
    EXPECT_EQ(clicks, 1);
}

// The overlay fills the 800 by 600 screen and comes after the button, so only its raycastTarget
// decides whether the button can be reached.
TEST_F(HitTesting, OverlayThatDoesNotCatchTouchesLetsTapsThrough) {
    GameObject& root = canvas();
    int clicks = 0;
    button(root, "Confirm", {400, 300}, {100, 100}, clicks);
    GameObject& overlay = element(root, "LoadingblockPanel", {400, 300}, {800, 600});
    Image& picture = overlay.addComponent<Image>();

    driver.click("Canvas/Confirm");
    EXPECT_EQ(clicks, 0) << "the busy overlay catches touches";
    picture.raycastTarget = false;
    driver.click("Canvas/Confirm");
    EXPECT_EQ(clicks, 1);
    // A transparent graphic that catches touches still blocks: seeing is not the rule.
    picture.raycastTarget = true;
    // With alpha 0 the overlay draws nothing, but the count stays at 1 because raycastTarget is on
    // again.
    picture.color.a = 0;
    driver.click("Canvas/Confirm");
    EXPECT_EQ(clicks, 1);
}

TEST_F(HitTesting, HiddenPanelsAndDisabledGraphicsNeitherBlockNorReceive) {
    GameObject& root = canvas();
    int under = 0;
    int onPanel = 0;
    button(root, "Under", {400, 300}, {100, 100}, under);
    GameObject& panel = element(root, "Panel", {400, 300}, {300, 300});
    panel.addComponent<Image>();
    // The position counts from the panel's bottom-left corner at (250, 150), so (150, 150) becomes
    // (400, 300), right over Under.
    button(panel, "PanelButton", {150, 150}, {100, 100}, onPanel);

    panel.setActive(false);
    // The driver can still find an object in a hidden panel and work out where it would be. The
    // tap goes to that point and reaches what is active there.
    EXPECT_EQ(driver.click("Canvas/Panel/PanelButton"), &driver.require("Canvas/Under"));
    EXPECT_EQ(onPanel, 0);
    EXPECT_EQ(under, 1);

    panel.setActive(true);
    driver.click("Canvas/Under");
    EXPECT_EQ(onPanel, 1);
    EXPECT_EQ(under, 1);

    // Both pictures have to go: with only the button's Image disabled, the panel's own Image would
    // still catch the tap. The PanelButton component stays enabled but has no graphic left to be
    // hit.
    panel.getComponent<Image>()->setEnabled(false);
    driver.require("Canvas/Panel/PanelButton").getComponent<Image>()->setEnabled(false);
    driver.click("Canvas/Under");
    EXPECT_EQ(under, 2);
}

// Off lies exactly over Under. Its Image still catches the touch, and the refused click is not
// handed on to the control behind.
TEST_F(HitTesting, DisabledButtonSwallowsTheTapWithoutActing) {
    GameObject& root = canvas();
    int under = 0;
    int disabled = 0;
    button(root, "Under", {400, 300}, {100, 100}, under);
    Button& off = button(root, "Off", {400, 300}, {100, 100}, disabled);
    off.interactable = false;
    driver.click("Canvas/Off");
    EXPECT_EQ(disabled, 0);
    EXPECT_EQ(under, 0);
}

TEST_F(HitTesting, RectMaskClipsTapsOutsideItsRectangle) {
    GameObject& root = canvas();
    GameObject& viewport = element(root, "Viewport", {400, 300}, {200, 100});
    viewport.addComponent<RectMask>();
    int inside = 0;
    int outside = 0;
    button(viewport, "Inside", {100, 50}, {80, 80}, inside);
    // The centre is at x = 300 + 400 = 700, beyond the viewport's right edge at 500 but still on
    // the 800 wide screen. It is the mask that stops the tap, not the screen's edge.
    button(viewport, "Outside", {400, 50}, {80, 80}, outside);  // scrolled off to the right

    driver.click("Canvas/Viewport/Inside");
    driver.click("Canvas/Viewport/Outside");
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(outside, 0);
}

TEST_F(HitTesting, ReleaseOutsideThePressedControlIsNoClick) {
    GameObject& root = canvas();
    int a = 0;
    int b = 0;
    button(root, "A", {200, 300}, {100, 100}, a);
    button(root, "B", {600, 300}, {100, 100}, b);
    // The three events are queued and handled in order within one step. The press is on A and the
    // release on B, so neither sees both halves of a click.
    ui.push(InputEvent::pointerDown({200, 300}));
    ui.push(InputEvent::pointerMove({600, 300}));
    ui.push(InputEvent::pointerUp({600, 300}));
    runner.step();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
}

// require() throws and names the first part it can't find together with its parent; find() answers
// nullptr for a missing path instead.
TEST_F(HitTesting, DriverNamesTheMissingPartOfAPath) {
    canvas();
    try {
        driver.require("Canvas/Panel/OkButton");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("'Panel' under 'Canvas'"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(driver.find("Nowhere"), nullptr);
}

}  // namespace
}  // namespace platform::engine::ui::testing

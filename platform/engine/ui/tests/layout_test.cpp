/*
 * Checks how anchors, pivot, offsets and transforms become rectangles on an 800 by 600 canvas, and
 * how pictures and texts treat the values set on them. Rectangle tests build a small object tree,
 * change a field and read the result back through canvasRectOf(), rect() or position(). No frame
 * is stepped in between, so results must follow from the current fields on each read. Coordinates
 * have their origin at the bottom-left with y pointing up.
 */
#include <gtest/gtest.h>

#include "platform/engine/ui/image.h"
#include "platform/engine/ui/text.h"
#include "ui_fixture.h"

namespace platform::engine::ui::testing {
namespace {

using Layout = UiTest;

TEST_F(Layout, CanvasCoversTheLogicalScreen) {
    GameObject& root = canvas();
    EXPECT_EQ(canvasRectOf(root), (Rect{0, 0, 800, 600}));
}

// Where the anchors span a range, sizeDelta is added to it: the width is 400 - 100 = 300. Where
// they coincide it is the size itself, here a height of 50. With the pivot at the top-left, the
// bottom edge is 280 - 50 = 230.
TEST_F(Layout, AnchorsPivotAndSizeDeltaPlaceTheRectangle) {
    GameObject& root = canvas();
    GameObject& panel = engine().createObject("Panel", &root);
    auto& rect = panel.addComponent<UiRect>();
    rect.anchorMin = {0.25F, 0.5F};
    rect.anchorMax = {0.75F, 0.5F};  // 400 wide span at mid height
    rect.pivot = {0, 1};             // top-left corner is the pivot
    rect.anchoredPosition = {10, -20};
    rect.sizeDelta = {-100, 50};
    // Reference point: x = 200 + 400 * 0 = 200, y = 300; pivot at (210, 280).
    EXPECT_EQ(rect.position(), (Vec2{210, 280}));
    EXPECT_EQ(rect.rect(), (Rect{210, 230, 300, 50}));
}

// Content covers (300, 250) to (500, 350); the inset of 10 on each side leaves 180 by 80 at (310,
// 260). Moving content by -150 shifts the child without touching the child's own fields.
TEST_F(Layout, StretchedChildFollowsItsParentAndScrollingMovesDescendants) {
    GameObject& root = canvas();
    GameObject& content = element(root, "Content", {400, 300}, {200, 100});
    GameObject& inner = engine().createObject("Inner", &content);
    inner.addComponent<UiRect>().stretch(10);
    EXPECT_EQ(canvasRectOf(inner), (Rect{310, 260, 180, 80}));
    content.getComponent<UiRect>()->anchoredPosition.x -= 150;
    EXPECT_EQ(canvasRectOf(inner), (Rect{160, 260, 180, 80}));
    // An object without a rectangle of its own takes its parent's.
    GameObject& bare = engine().createObject("Bare", &inner);
    EXPECT_EQ(canvasRectOf(bare), canvasRectOf(inner));
}

// localPosition shifts the pivot to (410, 280). Scaling makes the size 300 by 50 around it, so the
// left edge is 410 - 150 = 260 and the bottom 280 - 25 = 255.
TEST_F(Layout, TransformMovesAndScalesTheElementAboutItsPivot) {
    GameObject& root = canvas();
    GameObject& panel = element(root, "Pause", {400, 300}, {200, 100});
    GameObject& label = engine().createObject("Label", &panel);
    label.addComponent<UiRect>().stretch();
    panel.transform().localScale = {1.5F, 0.5F, 1};
    panel.transform().localPosition = {10, -20, 0};
    EXPECT_EQ(panel.getComponent<UiRect>()->position(), (Vec2{410, 280}));
    EXPECT_EQ(canvasRectOf(panel), (Rect{260, 255, 300, 50}));
    EXPECT_EQ(canvasRectOf(label), canvasRectOf(panel)) << "stretched children follow";
}

// The map's left edge is at -100, which puts the token's anchor at (150, 450). setPosition() must
// turn the canvas point into an offset from there, (-27, 6), so that the token keeps its place on
// the map when the map moves.
TEST_F(Layout, SetPositionPlacesThePivotWhereverTheAnchorsAre) {
    GameObject& root = canvas();
    GameObject& map = element(root, "Map", {400, 300}, {1000, 600});
    GameObject& token = engine().createObject("Token", &map);
    auto& rect = token.addComponent<UiRect>();
    rect.anchorMin = {0.25F, 0.75F};
    rect.anchorMax = {0.25F, 0.75F};
    rect.setPosition({123, 456});
    EXPECT_EQ(rect.position(), (Vec2{123, 456}));
    map.getComponent<UiRect>()->anchoredPosition.x += 50;  // the map moves, the token with it
    EXPECT_EQ(rect.position(), (Vec2{173, 456}));
}

// NaN needs its own row because comparisons with it are false, so a plain clamp would let it
// through; it has to end as 0.
TEST_F(Layout, FillAmountIsClamped) {
    auto& image = canvas().addComponent<Image>();
    for (auto [given, kept] : {std::pair{0.25F, 0.25F},
                               {-1.0F, 0.0F},
                               {3.0F, 1.0F},
                               {std::numeric_limits<float>::quiet_NaN(), 0.0F}}) {
        image.setFillAmount(given);
        EXPECT_EQ(image.fillAmount(), kept) << given;
    }
}

TEST_F(Layout, TextRunsUseTheBaseStyleAndCanIgnoreTags) {
    auto& text = canvas().addComponent<Text>();
    text.fontSize = 18;
    text.color = Color{1, 2, 3, 255};
    text.setText("<size=30>A</size>B");
    ASSERT_EQ(text.runs().size(), 2U);
    EXPECT_EQ(text.runs()[1].style.size, 18);
    EXPECT_EQ(text.runs()[1].style.color, (Color{1, 2, 3, 255}));
    EXPECT_EQ(text.plainText(), "AB");
    // Switching the flag after setText() changes the result, since runs are made from the stored
    // raw text when asked for.
    text.richText = false;
    ASSERT_EQ(text.runs().size(), 1U);
    EXPECT_EQ(text.runs()[0].text, "<size=30>A</size>B");
    EXPECT_EQ(text.plainText(), "<size=30>A</size>B");
}

}  // namespace
}  // namespace platform::engine::ui::testing

// Scroll views, selection focus, input fields, drop-down lists and toggles, driven
// through taps, drags and typing.

#include <gtest/gtest.h>

#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/scroll_view.h"
#include "platform/engine/ui/select_events.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/toggle.h"
#include "ui_fixture.h"

namespace platform::engine::ui::testing {
namespace {

// ---- scroll views ----

class ScrollViews : public UiTest {
  protected:
    // The viewport covers x 100..700 and y 200..400 of the canvas. The content is twice as wide
    // and the card sits at its middle, which the content's position puts at the middle of the
    // viewport, so the card can be touched from the start.
    void SetUp() override {
        GameObject& root = canvas();
        GameObject& viewport = element(root, "Strip", {400, 300}, {600, 200});
        // Gives the strip a graphic of its own, to catch touches that miss the card.
        viewport.addComponent<Image>();
        view = &viewport.addComponent<ScrollView>();
        GameObject& content = element(viewport, "Content", {300, 100}, {1200, 200});
        view->content = content.getComponent<UiRect>();
        view->vertical = false;
        card = &button(content, "Card", {600, 100}, {100, 150}, cardClicks);
        view->onBeginDragging.attach([this] { trace += "begin;"; }).release();
        view->onEndDragging.attach([this] { trace += "end;"; }).release();
    }

    ScrollView* view = nullptr;
    Button* card = nullptr;
    int cardClicks = 0;
    std::string trace;
};

TEST_F(ScrollViews, DragOnAControlInsideReachesTheScrollViewAndMovesTheContent) {
    const Vec2 before = view->content->anchoredPosition;
    bool draggingSeen = false;
    // Read inside the handler, because the finger is already lifted when the drag call returns and
    // dragging() is false again.
    view->onValueChanged.attach([&](Vec2) { draggingSeen = view->dragging(); }).release();

    driver.drag("Canvas/Strip/Content/Card", {-120, 30});

    EXPECT_EQ(trace, "begin;end;");
    EXPECT_TRUE(draggingSeen);
    EXPECT_FALSE(view->dragging());
    // Of the movement (-120, 30) just the horizontal part may reach the content, as SetUp turned
    // the vertical axis off.
    EXPECT_FLOAT_EQ(view->content->anchoredPosition.x, before.x - 120);
    EXPECT_FLOAT_EQ(view->content->anchoredPosition.y, before.y) << "vertical scrolling is off";
    EXPECT_EQ(cardClicks, 0) << "a drag is no click";
}

TEST_F(ScrollViews, MovementBelowTheThresholdStaysAClick) {
    driver.drag("Canvas/Strip/Content/Card", {3, 0}, 1);
    // An empty trace shows that the scroll view was not told of a drag at all, rather than told of
    // one that ended at once.
    EXPECT_EQ(trace, "");
    EXPECT_EQ(cardClicks, 1);
}

TEST_F(ScrollViews, DragEndsAtReleaseEvenAfterLeavingTheView) {
    const Vec2 start = driver.centreOf("Canvas/Strip");
    ui.push(InputEvent::pointerDown(start));
    // A move over no distance, which must not begin a drag yet.
    ui.push(InputEvent::pointerMove({start.x, start.y}));
    // Leads to (900, 550), beyond the viewport's right edge at 700 and its top edge at 400.
    ui.push(InputEvent::pointerMove({start.x + 500, start.y + 250}));
    runner.step();
    EXPECT_EQ(trace, "begin;");
    EXPECT_TRUE(view->dragging());
    ui.push(InputEvent::pointerUp({start.x + 520, start.y + 250}));
    runner.step();
    EXPECT_EQ(trace, "begin;end;");
    // The content started at x 300. The expected 520 is the full way from press to release:
    // nothing is lost to the drag threshold, and the last 20 units arrive with the release itself.
    EXPECT_FLOAT_EQ(view->content->anchoredPosition.x, 300 + 520);
}

// ---- selection focus ----

class Focus : public UiTest {
  protected:
    struct Recorder : SelectEvents {};

    // All cards write to one trace, so a test can check the order of notifications between cards.
    // The handlers copy the name because they outlive the reference parameter.
    GameObject& card(GameObject& parent, const std::string& name, Vec2 centre) {
        GameObject& object = element(parent, name, centre, {100, 100});
        object.addComponent<Image>();
        object.addComponent<Selectable>();
        auto& events = object.addComponent<SelectEvents>();
        events.onSelected.attach([this, name] { trace += "select " + name + ";"; }).release();
        events.onDeselected.attach([this, name] { trace += "deselect " + name + ";"; }).release();
        return object;
    }
    std::string trace;
};

TEST_F(Focus, SelectAndDeselectFollowTheFocus) {
    GameObject& root = canvas();
    GameObject& a = card(root, "A", {200, 300});
    GameObject& b = card(root, "B", {600, 300});

    driver.click("Canvas/A");
    EXPECT_EQ(trace, "select A;");
    EXPECT_EQ(ui.selected(), &a);
    driver.click("Canvas/B");
    // The card losing the focus is told before the one gaining it.
    EXPECT_EQ(trace, "select A;deselect A;select B;");
    EXPECT_EQ(ui.selected(), &b);

    // Selecting what is selected tells nobody (a strip re-selects its centred card every
    // frame).
    driver.select("Canvas/B");
    driver.select("Canvas/B");
    EXPECT_EQ(trace, "select A;deselect A;select B;");

    // Code gives the focus to a card that no tap reached.
    driver.select("Canvas/A");
    EXPECT_EQ(trace, "select A;deselect A;select B;deselect B;select A;");

    // A tap on empty space clears the focus.
    driver.tapAt({400, 550});
    // The cards reach up to y 350, so the tap at y 550 met neither of them.
    EXPECT_EQ(trace, "select A;deselect A;select B;deselect B;select A;deselect A;");
    EXPECT_EQ(ui.selected(), nullptr);
}

TEST_F(Focus, SelectionListenersOnAPlainObjectAreTold) {
    GameObject& root = canvas();
    GameObject& plain = element(root, "Plain", {400, 300}, {100, 100});
    // The object gets a listener but no Selectable, so it is the UI system that must find and tell
    // the listener.
    auto& events = plain.addComponent<SelectEvents>();
    int selects = 0;
    int deselects = 0;
    events.onSelected.attach([&] { ++selects; }).release();
    events.onDeselected.attach([&] { ++deselects; }).release();
    ui.setSelected(&plain);
    ui.setSelected(nullptr);
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(deselects, 1);
}

TEST_F(Focus, FocusChangeInsideANotificationIsRefused) {
    GameObject& root = canvas();
    GameObject& a = card(root, "A", {200, 300});
    GameObject& b = card(root, "B", {600, 300});
    // Asks for B while A is still being told of its own selection. The request must leave no mark:
    // A keeps the focus, is not deselected, and B hears nothing.
    a.getComponent<SelectEvents>()->onSelected.attach([&] { ui.setSelected(&b); }).release();
    ui.setSelected(&a);
    EXPECT_EQ(ui.selected(), &a);
    EXPECT_EQ(trace, "select A;");
}

TEST_F(Focus, DestroyedSelectionIsForgotten) {
    GameObject& root = canvas();
    GameObject& a = card(root, "A", {200, 300});
    ui.setSelected(&a);
    a.destroy();
    // The selection is checked after a frame has passed since destroy(); the test asks nothing
    // about a deselect notification.
    runner.step();
    EXPECT_EQ(ui.selected(), nullptr);
}

// ---- input fields ----

class InputFields : public UiTest {
  protected:
    // The first call makes the canvas and later calls reuse it, so a test can hold several fields.
    // They share the lists of changes and ended edits, which record the text but not the field it
    // came from.
    InputField& field(const std::string& name, Vec2 centre) {
        GameObject& root = driver.find("Canvas") ? driver.require("Canvas") : canvas();
        GameObject& object = element(root, name, centre, {300, 60});
        object.addComponent<Image>();
        auto& input = object.addComponent<InputField>();
        // Text and hint are separate children stretched over the field; the field itself fills the
        // one and shows or hides the other.
        GameObject& shown = engine().createObject("Text", &object);
        shown.addComponent<UiRect>().stretch();
        input.textComponent = &shown.addComponent<Text>();
        GameObject& hint = engine().createObject("Placeholder", &object);
        hint.addComponent<UiRect>().stretch();
        hint.addComponent<Text>().setText("請輸入");
        input.placeholder = &hint;
        input.onValueChanged.attach([this](const std::string& t) { changes.push_back(t); })
            .release();
        input.onEndEdit.attach([this](const std::string& t) { ended.push_back(t); }).release();
        return input;
    }
    std::vector<std::string> changes;
    std::vector<std::string> ended;
};

TEST_F(InputFields, TypingAfterATapFillsTheFieldAndItsDisplay) {
    InputField& account = field("Account", {400, 400});
    runner.step();
    EXPECT_TRUE(driver.find("Canvas/Account/Placeholder")->activeSelf());

    EXPECT_TRUE(driver.type("Canvas/Account", "beaver"));
    EXPECT_TRUE(driver.type("Canvas/Account", "河狸"));
    EXPECT_EQ(account.text(), "beaver河狸");
    EXPECT_EQ(account.textComponent->text(), "beaver河狸");
    EXPECT_FALSE(driver.find("Canvas/Account/Placeholder")->activeSelf());
    // A piece of typed text notifies once, however many characters it adds, hence two entries for
    // eight characters.
    EXPECT_EQ(changes, (std::vector<std::string>{"beaver", "beaver河狸"}));

    driver.pressKey(Key::backspace);  // removes one whole character, not one byte
    EXPECT_EQ(account.text(), "beaver河");
    // On a one-line field Enter clears the selection, and the field ends its edit when told so;
    // this is why both the field and the UI system are checked below.
    driver.pressKey(Key::enter);
    // A single entry: typing into the field a second time did not end the edit in between.
    EXPECT_EQ(ended, (std::vector<std::string>{"beaver河"}));
    EXPECT_FALSE(account.isFocused());
    EXPECT_EQ(ui.selected(), nullptr);

    // Without the focus, typing goes nowhere.
    ui.push(InputEvent::typed("x"));
    runner.step();
    EXPECT_EQ(account.text(), "beaver河");
}

TEST_F(InputFields, MovingTheFocusEndsTheEditAndTypingGoesToTheNewField) {
    InputField& account = field("Account", {400, 400});
    InputField& password = field("Password", {400, 200});
    // Can be set after the field is built, since the display consults the content type at each
    // refresh.
    password.contentType = ContentType::password;
    driver.type("Canvas/Account", "ab");
    driver.type("Canvas/Password", "密碼12");
    // Moving to the second field deselects the first, which reports "ab". The password edit is
    // still open and adds nothing.
    EXPECT_EQ(ended, (std::vector<std::string>{"ab"}));
    EXPECT_EQ(account.text(), "ab");
    EXPECT_EQ(password.text(), "密碼12");
    EXPECT_EQ(password.textComponent->text(), "****") << "one star per character";
}

TEST_F(InputFields, ContentTypeAndLimitFilterWhatIsTyped) {
    InputField& stock = field("Stock", {400, 400});
    stock.contentType = ContentType::integerNumber;
    stock.characterLimit = 4;
    // The first '-' is taken because the text is empty; 'a' and the second '-' are refused. After
    // '3' the text holds four characters, so the line break and the last digits are not even
    // looked at.
    driver.type("Canvas/Stock", "-1a2-3\n45");
    EXPECT_EQ(stock.text(), "-123");
    // Control characters and broken UTF-8 never reach the text.
    InputField& name = field("Name", {400, 200});
    // The tab lies below 0x20, 0xff occurs nowhere in UTF-8, and 0xc3 begins a two-byte character
    // that 'c' cannot complete. The "c" is joined on separately because the hex escape would
    // otherwise take it in as a digit.
    driver.type("Canvas/Name", std::string("a\tb\xff\xc3") + "c");
    EXPECT_EQ(name.text(), "abc");
}

TEST_F(InputFields, ProgramSetTextNotifiesOnlyOnChange) {
    InputField& account = field("Account", {400, 400});
    account.setText("guest01");
    account.setText("guest01");
    EXPECT_EQ(changes, (std::vector<std::string>{"guest01"}));
    EXPECT_EQ(account.textComponent->text(), "guest01");
    // Setting without notice still refreshes the display, so the hint comes back while the list of
    // changes stays at one entry.
    account.setTextWithoutNotify("");
    EXPECT_EQ(changes.size(), 1U);
    EXPECT_TRUE(account.placeholder->activeSelf());
}

// ---- drop-down lists ----

class Dropdowns : public UiTest {
  protected:
    // The closed drop-down covers y 425..475 and the button y 350..410, so they do not overlap
    // until the list opens downwards.
    void SetUp() override {
        GameObject& root = canvas();
        GameObject& object = element(root, "Shops", {400, 450}, {300, 50});
        object.addComponent<Image>();
        dropdown = &object.addComponent<Dropdown>();
        GameObject& label = engine().createObject("Label", &object);
        label.addComponent<UiRect>().stretch();
        dropdown->captionText = &label.addComponent<Text>();
        dropdown->onValueChanged.attach([this](int v) { chosen.push_back(v); }).release();
        behind = &button(root, "Behind", {400, 380}, {300, 60}, behindClicks);
    }
    Dropdown* dropdown = nullptr;
    Button* behind = nullptr;
    int behindClicks = 0;
    std::vector<int> chosen;
};

TEST_F(Dropdowns, CaptionShowsTheChoiceAsEntriesAreReplaced) {
    EXPECT_EQ(dropdown->caption(), "");
    dropdown->addOptions({"A", "A_1", "A_2"});
    EXPECT_EQ(dropdown->caption(), "A");
    dropdown->setValue(2);
    EXPECT_EQ(dropdown->caption(), "A_2");
    dropdown->clearOptions();
    // The choice has to go back from 2 to 0, or it would point past the two entries added next.
    EXPECT_EQ(dropdown->value(), 0);
    EXPECT_EQ(dropdown->caption(), "");
    dropdown->addOptions({"B", "B_1"});
    EXPECT_EQ(dropdown->caption(), "B");
    // Adding entries selects the first one silently as well, so setValue(2) is the one call that
    // reports.
    EXPECT_EQ(chosen, (std::vector<int>{2})) << "clearing is no choice";
}

TEST_F(Dropdowns, ChoosingFromTheOpenListSetsChoiceAndCaption) {
    dropdown->addOptions({"A", "A_1", "A_2"});
    EXPECT_TRUE(driver.choose("Canvas/Shops", 1));
    EXPECT_EQ(dropdown->caption(), "A_1");
    EXPECT_EQ(chosen, (std::vector<int>{1}));
    runner.step();
    // Checked after one more frame, by which time the list object has to be gone too.
    EXPECT_FALSE(dropdown->expanded());
    EXPECT_EQ(driver.find("Shops List"), nullptr) << "the list is gone after the choice";
    // Choosing the same entry again is no change.
    EXPECT_TRUE(driver.choose("Canvas/Shops", 1));
    EXPECT_EQ(chosen, (std::vector<int>{1}));
}

TEST_F(Dropdowns, OpenListCoversWhatLiesUnderItAndATapBesideClosesIt) {
    dropdown->addOptions({"A", "A_1"});
    driver.click("Canvas/Shops");
    // Stops the test here on failure, because with no open list the next click would reach the
    // button and mislead the checks after it.
    ASSERT_TRUE(dropdown->expanded());
    // The list hangs below the drop-down; its second entry lies over the button behind,
    // so the tap chooses that entry.
    driver.click("Canvas/Behind");
    EXPECT_EQ(behindClicks, 0);
    EXPECT_EQ(dropdown->value(), 1);
    EXPECT_FALSE(dropdown->expanded());

    driver.click("Canvas/Shops");
    // The drop-down spans x 250..550, so x 50 is well to its left.
    driver.tapAt({50, 50});  // beside the list
    EXPECT_FALSE(dropdown->expanded());
    // Closing the list by a tap beside it is no choice and reports nothing new.
    EXPECT_EQ(chosen, (std::vector<int>{1}));
    // The same click as before now reaches the button, which shows that it was the open list that
    // held it back.
    driver.click("Canvas/Behind");
    EXPECT_EQ(behindClicks, 1);
}

TEST_F(Dropdowns, ValueIsClampedToTheEntries) {
    dropdown->addOptions({"A", "B"});
    dropdown->setValue(7);
    EXPECT_EQ(dropdown->value(), 1);
    dropdown->setValue(-3);
    EXPECT_EQ(dropdown->value(), 0);
    // With two entries the valid values are 0..1, so 7 becomes 1 and -3 becomes 0. The handlers
    // receive the clamped value, not the one asked for.
    EXPECT_EQ(chosen, (std::vector<int>{1, 0}));
}

// ---- toggles and keys ----

TEST_F(UiTest, ToggleFlipsOnTapAndShowsItsCheckmark) {
    GameObject& root = canvas();
    GameObject& object = element(root, "Enable", {400, 300}, {60, 60});
    object.addComponent<Image>();
    auto& toggle = object.addComponent<Toggle>();
    GameObject& mark = engine().createObject("Checkmark", &object);
    toggle.checkmark = &mark;
    std::vector<bool> values;
    toggle.onValueChanged.attach([&](bool on) { values.push_back(on); }).release();
    // A frame runs first, after which a toggle that is off must have hidden its mark.
    runner.step();
    EXPECT_FALSE(mark.activeSelf());
    driver.click("Canvas/Enable");
    driver.click("Canvas/Enable");
    driver.click("Canvas/Enable");
    // The toggle starts off, so three taps give on, off, on and leave it on for the silent change
    // below.
    EXPECT_EQ(values, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(mark.activeSelf());
    toggle.setIsOnWithoutNotify(false);
    EXPECT_EQ(values.size(), 3U);
    EXPECT_FALSE(mark.activeSelf());
}

TEST_F(UiTest, KeysPressedAreSeenForOneFrameAndEnterPressesTheFocusedButton) {
    // Counts the frames in which Escape reads as pressed, so a key still seen in a second frame
    // would raise the count to 2.
    struct Watcher : Component {
        UiSystem* ui = nullptr;
        int escapes = 0;
        void onUpdate() override { escapes += ui->wasPressed(Key::escape) ? 1 : 0; }
    };
    GameObject& root = canvas();
    auto& watcher = root.addComponent<Watcher>();
    // Must be set before the first frame, as onUpdate uses the pointer without a test.
    watcher.ui = &ui;
    int clicks = 0;
    button(root, "Ok", {400, 300}, {100, 100}, clicks);
    driver.pressKey(Key::escape);
    // An extra frame, in which the key must no longer be seen.
    runner.step();
    EXPECT_EQ(watcher.escapes, 1);
    driver.pressKey(Key::enter);
    EXPECT_EQ(clicks, 0) << "nothing has the focus";
    // Gives the focus without a tap, because a tap would click the button itself and spoil the
    // count.
    driver.select("Canvas/Ok");
    driver.pressKey(Key::enter);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace platform::engine::ui::testing

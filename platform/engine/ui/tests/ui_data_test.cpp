// UI scenes read from data: configured fields, references between controls, and control
// events bound to methods of other components.

#include "platform/engine/ui/ui_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/engine/data/data_loader.h"
#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/panel.h"
#include "platform/engine/ui/scroll_view.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/toggle.h"
#include "platform/testing/temp_directory.h"
#include "ui_fixture.h"

namespace platform::engine::ui::testing {
namespace {

namespace fs = std::filesystem;

// Records what data-bound events call.
class Recorder : public Component {
  public:
    // One list shared by all the controls, so it shows the order of events across them as well as
    // their arguments.
    std::vector<std::string> calls;
    void started() { calls.push_back("started"); }
    void ended() { calls.push_back("ended"); }
    void chose(int index) { calls.push_back("chose " + std::to_string(index)); }
    void typed(std::string text) { calls.push_back("typed " + text); }
    void switched(bool on) { calls.push_back(on ? "on" : "off"); }
};

// References and event targets are given as paths from the scene's root, and may name an object
// that appears later in the text: Shops refers to its Caption child before that child is
// described. Notice is anchored at the canvas centre (400, 300) with size 400 by 300, so its
// corner is at (200, 150). Content is 600 wide in a strip of 280, which leaves it room to be
// dragged sideways.
constexpr const char* kScene = R"json({"objects": [
  {"name": "Recorder", "components": [{"type": "Recorder"}]},
  {"name": "Canvas", "components": [{"type": "Canvas", "fields": {"sortOrder": 2}}],
   "children": [
    {"name": "Notice", "rect": {"anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5],
                                "sizeDelta": [400, 300]},
     "components": [{"type": "Image", "fields": {"color": "#204060"}}, {"type": "Panel"}],
     "children": [
       {"name": "Close", "rect": {"anchoredPosition": [0, -100], "sizeDelta": [120, 50]},
        "components": [{"type": "Image"},
                       {"type": "Button", "fields": {"onClick": [
                          {"object": "Canvas/Notice", "method": "Hide"}]}}]},
       {"name": "Message", "rect": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1],
                                    "sizeDelta": [0, 60]},
        "components": [{"type": "Text", "fields": {
            "text": "遊戲維護中<color=#FF0000>預計至</color>", "fontSize": 30,
            "alignment": "middleCenter", "raycastTarget": false}}]}
     ]},
    {"name": "Shops", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "anchoredPosition": [150, 40],
                               "sizeDelta": [200, 40]},
     "components": [{"type": "Image"},
                    {"type": "Dropdown", "fields": {
                       "captionText": {"object": "Canvas/Shops/Caption"},
                       "options": ["A", "A_1", "A_2"], "value": 2,
                       "onValueChanged": [{"object": "Recorder", "method": "chose"}]}}],
     "children": [{"name": "Caption", "components": [{"type": "Text"}]}]},
    {"name": "Account", "rect": {"anchorMin": [1, 0], "anchorMax": [1, 0], "anchoredPosition": [-150, 40],
                                 "sizeDelta": [200, 40]},
     "components": [{"type": "Image"},
                    {"type": "InputField", "fields": {
                       "textComponent": {"object": "Canvas/Account/Shown"},
                       "contentType": "integerNumber", "characterLimit": 3,
                       "onEndEdit": [{"object": "Recorder", "method": "typed"}]}}],
     "children": [{"name": "Shown", "components": [{"type": "Text"}]}]},
    {"name": "Enable", "rect": {"anchorMin": [1, 1], "anchorMax": [1, 1], "anchoredPosition": [-40, -40],
                                "sizeDelta": [40, 40]},
     "components": [{"type": "Image"},
                    {"type": "Toggle", "fields": {"isOn": true, "onValueChanged": [
                       {"object": "Recorder", "method": "switched"}]}}]},
    {"name": "Strip", "rect": {"anchorMin": [0, 1], "anchorMax": [0, 1], "anchoredPosition": [150, -60],
                               "sizeDelta": [280, 100]},
     "components": [{"type": "Image", "fields": {"fillMethod": "horizontal", "fillAmount": 0.5}},
                    {"type": "RectMask"},
                    {"type": "ScrollView", "fields": {
                       "content": {"object": "Canvas/Strip/Content"}, "vertical": false,
                       "onBeginDrag": [{"object": "Recorder", "method": "started"}],
                       "onEndDrag": [{"object": "Recorder", "method": "ended"}]}}],
     "children": [{"name": "Content", "rect": {"sizeDelta": [600, 100]}}]}
  ]}
]})json";

// Adds a component registry and a data loader to the headless UI, with a temporary directory as
// the data root. A test writes its scene there and then has it instantiated into the fixture's
// engine.
class UiData : public UiTest {
  protected:
    void SetUp() override {
        // The folder has to exist before write() runs, because an ofstream creates files but not
        // directories.
        fs::create_directories(root / "scenes");
        registerUiComponents(registry);
        // The strings given here are the names that "type" and "method" use in the scene; renaming
        // a C++ method does not change the data, but renaming a string does break it.
        registry.add<Recorder>("Recorder", [](data::Fields<Recorder>& f) {
            f.method("started", &Recorder::started)
                .method("ended", &Recorder::ended)
                .method("chose", &Recorder::chose)
                .method("typed", &Recorder::typed)
                .method("switched", &Recorder::switched);
        });
        // The loader gets the same root that write() uses, so both sides name a scene by the same
        // relative path.
        loader = data::DataLoader::create(registry, root);
    }
    void write(const std::string& path, const std::string& text) {
        // The stream is a temporary, destroyed at the end of the statement. That flushes and
        // closes the file before the loader opens it.
        std::ofstream(root / path) << text;
    }
    // Instantiates the scene and runs one frame, so a test meets the controls after that frame and
    // not straight from loading. An error in the data leaves as an exception before the step.
    void load(const std::string& text) {
        write("scenes/ui.json", text);
        loader->instantiateScene(engine(), "scenes/ui.json");
        runner.step();
    }

    // Must stay above root: members are initialised in declaration order, and root refers to the
    // path held by this object. Being destroyed in reverse order, the loader and registry go
    // before the directory does.
    platform::testing::TempDirectory rootDirectory;
    const fs::path& root = rootDirectory.path();
    data::ComponentRegistry registry;
    std::shared_ptr<data::DataLoader> loader;
};

// Runs through the controls one after another in a single scene. Each interaction adds to the
// recorder's list, so moving or adding one changes the list expected at the end.
TEST_F(UiData, ConfiguredControlsWorkAndTheirEventsCallBoundMethods) {
    load(kScene);
    auto& recorder = *driver.require("Recorder").getComponent<Recorder>();

    // Placement and configured values.
    EXPECT_EQ(canvasRectOf(driver.require("Canvas/Notice")), (Rect{200, 150, 400, 300}));
    EXPECT_EQ(driver.require("Canvas").getComponent<Canvas>()->sortOrder, 2);
    auto* message = driver.require("Canvas/Notice/Message").getComponent<Text>();
    // The colour tag is gone from the plain text while the words inside it remain.
    EXPECT_EQ(message->plainText(), "遊戲維護中預計至");
    EXPECT_EQ(message->alignment, TextAlignment::middleCenter);
    // The scene gives six hex digits, so the alpha comes out as 255.
    EXPECT_EQ(driver.require("Canvas/Notice").getComponent<Image>()->color,
              (Color{0x20, 0x40, 0x60, 255}));
    EXPECT_FLOAT_EQ(driver.require("Canvas/Strip").getComponent<Image>()->fillAmount(), 0.5F);

    // A tap on the notice's button hides the notice through the bound method; the text
    // above it lets taps through.
    driver.click("Canvas/Notice/Close");
    // require() still finds the notice after it was hidden, which allows its own active flag to be
    // read.
    EXPECT_FALSE(driver.require("Canvas/Notice").activeSelf());

    // The drop-down starts on its configured entry and reports choices.
    auto* shops = driver.require("Canvas/Shops").getComponent<Dropdown>();
    // Options count from 0, so the configured value 2 selects the third entry, "A_2". Choosing
    // index 0 below goes back to "A".
    EXPECT_EQ(shops->caption(), "A_2");
    EXPECT_TRUE(driver.choose("Canvas/Shops", 0));
    EXPECT_EQ(shops->caption(), "A");

    // The input field filters by its content type and reports the end of the edit.
    driver.type("Canvas/Account", "12a345");
    // Enter ends the edit, which fires onEndEdit. From "12a345" the letter is dropped and the
    // limit of 3 keeps "123"; had the limit been applied to the raw input first, only "12" would
    // be left.
    driver.pressKey(Key::enter);
    EXPECT_EQ(driver.require("Canvas/Account").getComponent<InputField>()->text(), "123");

    // The toggle starts on; a tap turns it off.
    driver.click("Canvas/Enable");

    // Drags on the strip.
    driver.drag("Canvas/Strip", {-80, 0});
    // The content follows the pointer one to one, from 0 to -80.
    EXPECT_FLOAT_EQ(
        driver.require("Canvas/Strip/Content").getComponent<UiRect>()->anchoredPosition.x, -80);

    // The list starts with "chose 0": loading the drop-down's value 2 and the toggle's isOn true
    // called no bound method. The single drag gives one start and one end, however many moves lie
    // between them.
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"chose 0", "typed 123", "off", "started", "ended"}));
}

// "centre" is not among the alignment names. The error must point to the component and field, and
// list valid names such as middleCenter, so that whoever edits the data can correct it without
// reading the code.
TEST_F(UiData, BadEnumerationNameNamesTheFieldAndTheChoices) {
    write("scenes/ui.json", R"({"objects": [{"name": "Canvas", "components": [
        {"type": "Canvas"}, {"type": "Text", "fields": {"alignment": "centre"}}]}]})");
    try {
        loader->instantiateScene(engine(), "scenes/ui.json");
        // Without this the test would pass if the bad name were silently accepted.
        FAIL() << "no error";
    } catch (const data::DataError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("Text.alignment"), std::string::npos) << message;
        EXPECT_NE(message.find("middleCenter"), std::string::npos) << message;
    }
    // The valid Canvas component stands before the faulty Text, so a load that merely stopped at
    // the error could leave a half-built Canvas object to be found here.
    EXPECT_EQ(driver.find("Canvas"), nullptr) << "a failed load leaves nothing behind";
}

}  // namespace
}  // namespace platform::engine::ui::testing

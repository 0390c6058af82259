// The game program with the shipped content: scene 0 and its single instances, the title
// and home screens played through the UI, the start-up errors, the command line, and in a
// window (virtual display) a screenshot that shows more than a blank screen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "apps/beaver/beaver_app.h"
#include "apps/beaver/beaver_options.h"
#include "apps/beaver/beaver_world.h"
#include "apps/beaver/title_screen.h"
#include "game/prizes/data_base.h"
#include "game/progression/game_manager.h"
#include "platform/engine/audio/audio_player.h"
#include "platform/engine/headless_runner.h"
#include "platform/engine/sdl/sdl_frontend.h"
#include "platform/engine/sdl/tests/screenshot_pixels.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/ui_driver.h"
#include "platform/prefs/preferences.h"
#include "platform/prefs/tests/temporary_data_directory.h"

namespace beaver {
namespace {

namespace fs = std::filesystem;
using platform::engine::HeadlessRunner;

const fs::path kAssets = BEAVER_ASSETS;

// Runs the world on a headless engine without runBeaver, so a test advances the turns itself and
// can look at objects between them.
class Beaver : public ::testing::Test {
  protected:
    // The body runs after the members are built, but scene 0 waits for the first step, so it
    // builds with emptied preferences in a temporary directory.
    Beaver() {
        platform::testing::useTemporaryDataDirectory();
        platform::Preferences::instance().deleteAll();
    }
    platform::engine::Engine& engine() { return runner.engine(); }
    std::string textOf(const char* path) {
        return driver.require(path).getComponent<platform::engine::ui::Text>()->plainText();
    }
    bool shown(const char* path) { return driver.require(path).activeInHierarchy(); }

    // The order matters: the world and the driver both take the runner, so it is built before them
    // and destroyed after them.
    HeadlessRunner runner;
    BeaverWorld world{runner.engine(), kAssets};
    platform::engine::ui::UiDriver driver{runner};
};

TEST_F(Beaver, SceneZeroBuildsTheGamesSingleInstancesFromTheShippedContent) {
    // One step is enough, since the world's constructor has already requested scene 0.
    runner.step();
    // Checked first and fatally: if the build failed, this prints its reason, and the pointers
    // below would not be worth following.
    ASSERT_EQ(world.startError(), "");
    EXPECT_EQ(engine().activeScene().buildIndex, 0);
    const game::GameManager* manager = game::GameManager::instance;
    const game::DataBase* catalog = game::DataBase::instance;
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(catalog, nullptr);
    // These numbers come from the shipped data, so a change of the content has to be matched here.
    EXPECT_EQ(manager->maxStamina, 30);
    EXPECT_EQ(manager->PartOneMaxLevel, 8);
    EXPECT_EQ(catalog->角色字典.size(), 3u);
    EXPECT_EQ(catalog->Enemy.size(), 4u);
    EXPECT_EQ(catalog->timeBackGrounds.size(), 3u);
    EXPECT_EQ(textOf("Canvas/Version"), "版本 " BEAVER_VERSION);
    ASSERT_TRUE(manager->BgmAudioSource);
    EXPECT_TRUE(manager->BgmAudioSource->isPlaying());
    EXPECT_EQ(manager->BgmAudioSource->clip().name, "audio/music_prologue.wav");
}

// Follows one player through several scenes in a single run, because what matters is what survives
// each load: the manager, its values and the music.
TEST_F(Beaver, StartLeadsHomeWhereThePlayersValuesShowAndTheScreensToComeSaySo) {
    runner.step();
    game::GameManager* manager = game::GameManager::instance;
    ASSERT_NE(manager, nullptr);
    // What the cloud record would have set by now.
    manager->CurrentStamina = 12;
    // Set by hand before leaving the title, so the home screen can only show them if the same
    // manager is carried over.
    manager->xp = 120;
    manager->胡蘿蔔 = 45;

    ASSERT_NE(driver.click("Canvas/StartButton"), nullptr);
    driver.click("Canvas/StartButton");  // a second tap while leaving changes nothing
    // The title leaves after kLeaveSeconds; the extra 0.2 s gives the load time to finish.
    runner.runFor(TitleScreen::kLeaveSeconds + 0.2);
    ASSERT_EQ(engine().activeScene().buildIndex, 1);
    // Compares addresses: a new manager with equal values would still fail.
    EXPECT_EQ(game::GameManager::instance, manager) << "kept across the load";
    runner.runFor(0.1);
    EXPECT_EQ(textOf("Canvas/TopBar/Stamina/Value"), "12/30");
    EXPECT_EQ(textOf("Canvas/TopBar/Xp/Value"), "XP:120");
    EXPECT_EQ(textOf("Canvas/TopBar/Carrots/Value"), "45");
    EXPECT_EQ(manager->BgmAudioSource->clip().name, "audio/music_map.wav");
    EXPECT_TRUE(manager->BgmAudioSource->isPlaying());
    // Full volume shows that the change of music has ended and did not leave the new clip faded
    // down.
    EXPECT_FLOAT_EQ(manager->BgmAudioSource->volume(), 1);

    EXPECT_FALSE(shown("Canvas/ComingSoon"));
    driver.click("Canvas/LotteryButton");
    EXPECT_TRUE(shown("Canvas/ComingSoon"));
    EXPECT_EQ(textOf("Canvas/ComingSoon/Text"), "「抽獎」即將推出");
    // Times of the notice, with 1.6 s for each tap: the first tap is at 0 and the second at 1.0.
    // At 2.0 the first tap's time is over but the second's runs until 2.6, so the notice still
    // shows; at 3.0 it is gone.
    runner.runFor(1.0);
    driver.click("Canvas/RosterButton");
    EXPECT_EQ(textOf("Canvas/ComingSoon/Text"), "「角色」即將推出");
    runner.runFor(1.0);
    EXPECT_TRUE(shown("Canvas/ComingSoon")) << "the second tap shows it for the whole time";
    runner.runFor(1.0);
    EXPECT_FALSE(shown("Canvas/ComingSoon"));

    driver.click("Canvas/MapButton");
    // A single step carries out the load, because the map button leaves at once, unlike the start
    // button with its delay.
    runner.step();
    ASSERT_EQ(engine().activeScene().buildIndex, 3);
    EXPECT_NE(textOf("Canvas/Panel/Heading").find("關卡地圖"), std::string::npos);
    driver.click("Canvas/Panel/BackButton");
    runner.step();
    EXPECT_EQ(engine().activeScene().buildIndex, 1);
    // Home has now been loaded twice and the map once, and there must still be one manager and one
    // catalog.
    EXPECT_EQ(engine().findComponents<game::GameManager>().size(), 1u);
    EXPECT_EQ(engine().findComponents<game::DataBase>().size(), 1u);
}

// Loads scene 4 directly instead of playing up to it. Its way back is 3 while PlaceholderScreen
// defaults to 1, so this also shows that the scene data sets backScene.
TEST_F(Beaver, TheBattlePlaceholderLeadsBackToTheMap) {
    runner.step();
    engine().loadScene(4);
    runner.step();
    ASSERT_EQ(engine().activeScene().buildIndex, 4);
    driver.click("Canvas/Panel/BackButton");
    runner.step();
    EXPECT_EQ(engine().activeScene().buildIndex, 3);
}

// ---- the program ----

class Program : public ::testing::Test {
  protected:
    Program() { platform::testing::useTemporaryDataDirectory(); }
    // A run with --data-dir chose another directory for the process.
    ~Program() override {
        // The data directory belongs to the whole process, so a run's --data-dir would otherwise
        // stay in force for the next test, after its folder may have been removed.
        platform::setUserDataDirectory(platform::testing::useTemporaryDataDirectory());
    }

    // The shipped data (not the pictures and sounds) copied to a folder of the test's own,
    // for changing it.
    fs::path copyOfAssets() {
        const fs::path copy = directory / "assets";
        fs::create_directories(copy);
        // These folders and fonts.json are enough for a headless run.
        for (const char* part : {"scenes", "records", "settings"}) {
            fs::copy(kAssets / part, copy / part, fs::copy_options::recursive);
        }
        fs::copy(kAssets / "fonts.json", copy / "fonts.json");
        return copy;
    }
    // Does what main does, but with string streams in place of the standard ones, so a test can
    // read the output and the exit status.
    int run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "beaver");
        // Holds pointers into the strings of `arguments`, so that vector must not change from here
        // until the parse is over.
        std::vector<const char*> argv;
        for (const auto& argument : arguments) {
            argv.push_back(argument.c_str());
        }
        // Emptied for each run, so a test with several runs sees only the text of the latest.
        out.str("");
        err.str("");
        const ParsedCommandLine parsed =
            parseCommandLine(static_cast<int>(argv.size()), argv.data(), kAssets);
        if (!parsed.options) {
            out << parsed.output;
            err << parsed.error;
            return parsed.exitStatus;
        }
        return runBeaver(*parsed.options, out, err);
    }

    platform::testing::TempDirectory directory;
    std::ostringstream out;
    std::ostringstream err;
};

// Covers the end of a headless run: the time limit stops the loop, then the report and the
// screenshot are written before the engine quits.
TEST_F(Program, AHeadlessRunReportsTheStartUpSceneAndSavesTheLastFrame) {
    const fs::path shot = directory / "start.png";
    // The device folder does not exist yet, so the run has to make it; the checks below look at
    // the folder and its permissions.
    ASSERT_EQ(run({"--headless", "--seconds", "0.3", "--data-dir", (directory / "device").string(),
                   "--screenshot", shot.string(), "--merchant"}),
              0)
        << err.str();
    EXPECT_NE(out.str().find("scene 0 'start'\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("catalog: 3 units (海狸弓手, 海狸戰士, 海狸盾兵), 4 enemy kinds, "
                             "2 branches"),
              std::string::npos)
        << out.str();
    // A low bound that catches an empty or cut-off file; it says nothing about what the picture
    // shows.
    EXPECT_GT(fs::file_size(shot), 1000u);
    EXPECT_TRUE(fs::is_directory(directory / "device"));
    // The mask leaves the nine permission bits, so the comparison demands 0700: everything for the
    // owner, nothing for group and others.
    EXPECT_EQ(fs::status(directory / "device").permissions() & fs::perms::all,
              fs::perms::owner_all);
}

TEST_F(Program, AnotherSceneCanBeAskedForOnceTheStartUpSceneHasBuilt) {
    // The scene is requested after the first turn and loaded in a later one; at 60 frames a
    // second, 0.3 s leaves room for about 18 turns.
    ASSERT_EQ(run({"--headless", "--seconds", "0.3", "--scene", "1"}), 0) << err.str();
    EXPECT_NE(out.str().find("scene 1 'home'\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("catalog: 3 units"), std::string::npos) << "scene 0's catalog stays";
}

// Asks for scene 1 and ends in 7: HomeScreen::onStart sees the merchant device and requests its
// merchantScene.
TEST_F(Program, AStoresDeviceHasTheStoresDeskForItsHome) {
    ASSERT_EQ(run({"--headless", "--seconds", "0.3", "--scene", "1", "--merchant"}), 0)
        << err.str();
    EXPECT_NE(out.str().find("scene 7 'merchant'\n"), std::string::npos) << out.str();
}

// Changes a copy of the shipped scene so that its third unit repeats an earlier one, and expects
// the build error to travel through startError to the error stream.
TEST_F(Program, AStartUpSceneWithADuplicateUnitFailsNamingIt) {
    const fs::path assets = copyOfAssets();
    const fs::path scene = assets / "scenes/start.json";
    std::ifstream in(scene);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string shield = R"({"asset": "records/units/shield.json"})";
    const auto at = text.find(shield);
    // Stops here if the scene's text has been reworded, since the replacement below would have
    // nothing to replace.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, shield.size(), R"({"asset": "records/units/warrior.json"})");
    platform::testing::writeText(scene, text);

    // The 5 s are only an upper limit, as the failure ends the loop after the first turn.
    EXPECT_EQ(run({"--headless", "--seconds", "5", "--assets", assets.string()}), 1);
    EXPECT_NE(err.str().find("beaver: the start-up scene cannot be built: scenes/start.json: "
                             "object 'DataBase': field 'DataBase.characters[2]': the unit name "
                             "'海狸戰士' is listed twice"),
              std::string::npos)
        << err.str();
}

TEST_F(Program, BadOptionsSettingsAndDataDirectoriesAreUsageErrors) {
    const fs::path settings = directory / "settings.json";
    // Too short for a GUID, so loading fails; the same text is searched for below to show that
    // messages name the field without its value.
    platform::testing::writeText(settings, R"({"gguid": "83e6439b"})");
    const fs::path notADirectory = directory / "file";
    platform::testing::writeText(notADirectory, "");
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // The cases fail at three stages: the first three in parseCommandLine, the next three in
    // runBeaver before the engine exists, and the last after the first turn, when the scene list
    // can be asked.
    const Case cases[] = {
        {{"--seconds", "-1"}, "--seconds"},
        {{"--frobnicate"}, "--frobnicate"},
        {{"--headless", "--screenshot", "x.png"}, "--screenshot needs --seconds"},
        {{"--headless", "--seconds", "1", "--settings", settings.string()},
         settings.string() + ": field 'gguid': expected a GUID text"},
        {{"--headless", "--seconds", "1", "--settings", (directory / "none.json").string()},
         "none.json: cannot be read"},
        {{"--headless", "--seconds", "1", "--data-dir", notADirectory.string()},
         "is not a directory"},
        {{"--headless", "--seconds", "1", "--scene", "2"}, "--scene 2 is not in the scene list"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), kUsageError) << c.arguments.front();
        EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
        EXPECT_EQ(err.str().find("83e6439b"), std::string::npos) << "no setting's value shown";
    }
    // Help also leaves the options empty, but with status 0 and its text on the output stream.
    EXPECT_EQ(run({"--help"}), 0);
    for (const char* option : {"--headless", "--seconds", "--screenshot", "--data-dir",
                               "--settings", "--merchant", "--script"}) {
        EXPECT_NE(out.str().find(option), std::string::npos) << option;
    }
}

TEST_F(Program, AScriptIsPlayedAndEndsTheRunNamingTheLineThatFailed) {
    const fs::path device = directory / "device";
    // Returns the full path, because the error messages checked below begin with it.
    auto script = [&](const std::string& name, const std::string& text) {
        const fs::path file = directory / name;
        platform::testing::writeText(file, text);
        return file.string();
    };
    const fs::path shot = directory / "form.png";
    const std::string played = script("form.txt",
                                      "wait-shown Dunvel/UI/登入panel\n"
                                      "type Dunvel/UI/登入panel/Form/Account alice01\n"
                                      "print Dunvel/UI/登入panel/Form/Account\n"
                                      "screenshot " +
                                          shot.string() + "\n");
    // No --seconds is given: the end of the script stops the loop.
    ASSERT_EQ(run({"--headless", "--data-dir", device.string(), "--script", played}), 0)
        << err.str();
    EXPECT_NE(out.str().find("Dunvel/UI/登入panel/Form/Account: alice01\n"), std::string::npos)
        << out.str();
    // This picture comes from the script's own screenshot action, not from the --screenshot
    // option.
    EXPECT_GT(fs::file_size(shot), 1000u);

    const std::string late = script("late.txt",
                                    "# the form never goes by itself\n"
                                    "wait-hidden Dunvel/UI/登入panel 0.3\n");
    EXPECT_EQ(run({"--headless", "--data-dir", device.string(), "--script", late}), 1);
    EXPECT_NE(err.str().find("beaver: " + late +
                             ":2: wait-hidden Dunvel/UI/登入panel 0.3: timed out after 0.3 s"),
              std::string::npos)
        << err.str();

    const std::string wrong = script("wrong.txt", "tap Canvas/StartButton\nfly away\n");
    // The script is checked whole before the engine starts, so the good first line is not played
    // and the bad second one is a usage error.
    EXPECT_EQ(run({"--headless", "--script", wrong}), kUsageError);
    EXPECT_NE(err.str().find("beaver: --script " + wrong + ":2: unknown action 'fly'"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(run({"--headless", "--script", (directory / "none.txt").string()}), kUsageError);
    EXPECT_NE(err.str().find("none.txt: cannot be read"), std::string::npos) << err.str();
}

// ---- in a window ----

class BeaverWindow : public Beaver {
  protected:
    // Without a display the tests are skipped, unless the environment promises one; then a missing
    // display is a failure, so a broken set-up cannot pass as a skip.
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            if (std::getenv("BEAVER_REQUIRE_DISPLAY") != nullptr) {
                FAIL() << "no display although one was provided";
            }
            GTEST_SKIP() << "needs a display (CTest runs it as beaver_window_tests)";
        }
    }
};

TEST_F(BeaverWindow, TheTitleScreenShowsMoreThanABlankScreen) {
    std::string error;
    auto window = platform::engine::sdl::SdlFrontend::open(world.windowOptions(), &error);
    ASSERT_NE(window, nullptr) << error;
    // Taken before the move: the engine owns the window from then on, and this pointer is only for
    // the screenshot.
    platform::engine::sdl::SdlFrontend* frontend = window.get();
    engine().setFrontend(std::move(window));
    runner.runFor(0.5);
    const auto pixels = platform::engine::sdl::testing::screenshot(runner, *frontend, "beaver");
    ASSERT_EQ(pixels.width(), 960);
    ASSERT_EQ(pixels.height(), 540);
    auto at = [&](int x, int y) { return pixels.at(x, y); };
    // Counts the pixels of each exact colour, to find the one that covers the most.
    std::map<std::tuple<int, int, int>, int> counts;
    for (int y = 0; y < 540; ++y) {
        for (int x = 0; x < 960; ++x) {
            const auto p = at(x, y);
            ++counts[{p.r, p.g, p.b}];
        }
    }
    int dominant = 0;
    for (const auto& [colour, count] : counts) {
        dominant = std::max(dominant, count);
    }
    // Of the 518400 pixels, more than 5184 (one in a hundred) must differ from the commonest
    // colour; a blank screen has none.
    EXPECT_GT(960 * 540 - dominant, 960 * 540 / 100) << "more than one colour fills the screen";
    // The start button's label: the dark shadow of its light glyphs, darker than anything
    // the button (or a picture not yet made, drawn white) shows there.
    int shadowPixels = 0;
    // The area is 120 by 40 pixels, 4800 in all, and follows the button's place in the 960x540
    // layout, so moving the button means moving these bounds.
    for (int y = 400; y < 440; ++y) {
        for (int x = 420; x < 540; ++x) {
            const auto p = at(x, y);
            // Adds 1 for a dark pixel: the three channels together stay below 260 of 765, so (80,
            // 80, 80) counts with 240 and (90, 90, 90) does not with 270.
            shadowPixels += p.r + p.g + p.b < 260;
        }
    }
    EXPECT_GT(shadowPixels, 100) << "the start button's label is drawn";
}

}  // namespace
}  // namespace beaver

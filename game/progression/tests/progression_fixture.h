#pragma once
// What the progression tests share: a headless engine with a GameManager made in code,
// a clock the test sets, the device preferences in a directory of their own (emptied for
// each test), and a recording stand-in for the cloud saves.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/progression/exit_time.h"
#include "game/progression/game_manager.h"
#include "game/progression/progression_saves.h"
#include "platform/clock/clock.h"
#include "platform/engine/headless_runner.h"
#include "platform/prefs/preferences.h"
#include "platform/prefs/tests/temporary_data_directory.h"

namespace game::testing {

using platform::clock::CivilDateTime;

// The process's device preferences, kept in a temporary directory and emptied.
inline platform::Preferences& freshPreferences() {
    platform::testing::useTemporaryDataDirectory();
    platform::Preferences& preferences = platform::Preferences::instance();
    preferences.deleteAll();
    preferences.save();
    return preferences;
}

// Records every save as a line: "儲存體力 12" (with the stamina the cloud would get),
// "儲存時間 2025-03-08T14:00:00", "海狸戰士=3". The exit time is stored as the cloud
// component stores it.
class RecordingSaves final : public ProgressionSaves {
  public:
    std::vector<std::string> lines;

    void 儲存體力() override {
        const GameManager* manager = GameManager::instance;
        lines.push_back("儲存體力 " + (manager != nullptr ? std::to_string(manager->CurrentStamina)
                                                          : std::string("-")));
    }
    void 儲存時間() override {
        const auto now = platform::clock::now();
        storeExitTime(platform::Preferences::instance(), now);
        lines.push_back("儲存時間 " + formatExitTime(now));
    }
    void SetItemAttribute(const std::string& name, const std::string& value) override {
        lines.push_back(name + "=" + value);
    }
};

class ProgressionTest : public ::testing::Test {
  protected:
    static constexpr CivilDateTime kStart{2025, 3, 8, 14, 0, 0};

    ProgressionTest() { freshPreferences(); }

    platform::engine::Engine& engine() { return runner.engine(); }

    // A GameManager with the numbers of the stamina examples: a step of 1 every 5
    // minutes up to 30. Its regeneration clock starts at the first turn.
    GameManager& addGameManager(const std::string& name = "GameManager") {
        GameManager& manager = engine().createObject(name).addComponent<GameManager>();
        manager.maxStamina = 30;
        manager.AddStamina = 1;
        manager.timeMinute = 5;
        return manager;
    }
    // One turn with exactly one fixed step.
    void step() { runner.step(0.02); }
    void setClock(const CivilDateTime& at) { clock->set(at); }
    void advanceClock(std::chrono::nanoseconds by) { clock->advance(by); }

    std::shared_ptr<platform::clock::ManualClockSource> clock =
        std::make_shared<platform::clock::ManualClockSource>(kStart);
    platform::clock::ScopedClockSource scopedClock{clock};
    RecordingSaves saves;
    // reset() leaves the game without cloud.
    std::optional<ProgressionSavesRegistration> registration{std::in_place, saves};
    platform::engine::HeadlessRunner runner;
};

}  // namespace game::testing

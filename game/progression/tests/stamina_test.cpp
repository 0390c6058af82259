// Stamina: the live regeneration on the minute clock and the catch-up for the time away,
// with the exit time as the device stores it.

#include <gtest/gtest.h>

#include <chrono>

#include "game/progression/tests/progression_fixture.h"
#include "platform/log/log.h"

namespace game::testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class Stamina : public ProgressionTest {
  protected:
    // The cloud record's load: stamina from the cloud, the load's time, the catch-up.
    void loadFromCloud(GameManager& manager, int stamina) {
        manager.CurrentStamina = stamina;
        manager.timeNow = platform::clock::now();
        manager.後台體力回復計算();
    }
    // The player leaves now (the pause saves), and the clock moves on by `away`.
    void leaveFor(GameManager& manager, std::chrono::nanoseconds away) {
        manager.OnApplicationPause(true);
        advanceClock(away);
    }
};

TEST_F(Stamina, TheTimeAwayIsCreditedInWholeStepsUpToTheCap) {
    struct Case {
        const char* what;
        int stamina;
        std::chrono::nanoseconds away;
        int timeMinute;
        int expected;
    };
    const Case cases[] = {
        {"2 h 14 min 50 s: 10 + 26, capped", 10, 2h + 14min + 50s, 5, 30},
        {"4 min 59 s: 4 whole minutes, no step", 10, 4min + 59s, 5, 10},
        {"exactly one step", 10, 5min, 5, 11},
        {"25 minutes", 10, 25min, 5, 15},
        {"three days", 0, 72h, 5, 30},
        {"a step of 0 minutes gains nothing", 10, 10h, 0, 10},
    };
    for (const Case& c : cases) {
        freshPreferences();
        saves.lines.clear();
        setClock(kStart);
        GameManager& manager = addGameManager(c.what);
        manager.timeMinute = c.timeMinute;
        leaveFor(manager, c.away);
        saves.lines.clear();
        loadFromCloud(manager, c.stamina);
        EXPECT_EQ(manager.CurrentStamina, c.expected) << c.what;
        EXPECT_EQ(saves.lines, Strings{"儲存體力 " + std::to_string(c.expected)}) << c.what;
        engine().destroy(manager.gameObject());
        step();
    }
}

TEST_F(Stamina, FullStaminaIsNeitherRaisedNorSavedByTheCatchUp) {
    GameManager& manager = addGameManager();
    leaveFor(manager, 3h);
    saves.lines.clear();
    loadFromCloud(manager, 30);
    EXPECT_EQ(manager.CurrentStamina, 30);
    EXPECT_EQ(manager.Minute, 180);
    EXPECT_TRUE(saves.lines.empty());
}

TEST_F(Stamina, AClockSetBackBeforeTheExitTimeCreditsNothing) {
    GameManager& manager = addGameManager();
    leaveFor(manager, -3h);  // the device's clock was put back three hours
    loadFromCloud(manager, 12);
    EXPECT_EQ(manager.Minute, 0);
    EXPECT_EQ(manager.CurrentStamina, 12);
}

TEST_F(Stamina, ReloadingTheCloudRecordDoesNotCreditTheSameTimeAwayAgain) {
    GameManager& manager = addGameManager();
    leaveFor(manager, 1h);
    loadFromCloud(manager, 10);  // login: 60 minutes away
    ASSERT_EQ(manager.CurrentStamina, 22);

    // A reconnection an hour later reloads the record, whose stamina a level entry
    // lowered to 20, from the same exit time.
    advanceClock(1h);
    loadFromCloud(manager, 20);
    EXPECT_EQ(manager.CurrentStamina, 20) << "the first hour away was credited already";

    // So does a restart of the game on this device without a new exit.
    engine().destroy(manager.gameObject());
    step();
    GameManager& restarted = addGameManager("Restarted");
    loadFromCloud(restarted, 20);
    EXPECT_EQ(restarted.CurrentStamina, 20);

    // A new exit is credited again.
    leaveFor(restarted, 30min);
    loadFromCloud(restarted, 20);
    EXPECT_EQ(restarted.CurrentStamina, 26);
}

TEST_F(Stamina, TheExitTimeReadsBackToTheSecond) {
    struct Case {
        std::chrono::nanoseconds away;
        int expected;
    };
    // Left at 14:00:59.6 (stored as 14:00:59): 14:05:58 is 4 whole minutes later, 14:05:59
    // is 5.
    const Case cases[] = {{4min + 58s + 400ms, 10}, {4min + 59s + 400ms, 11}};
    for (const Case& c : cases) {
        freshPreferences();
        setClock(CivilDateTime{2025, 3, 8, 14, 0, 59, 6'000'000});
        GameManager& manager = addGameManager();
        leaveFor(manager, c.away);
        EXPECT_EQ(platform::Preferences::instance().getString(kExitTimeKey), "2025-03-08T14:00:59");
        loadFromCloud(manager, 10);
        EXPECT_EQ(manager.timeExit, (CivilDateTime{2025, 3, 8, 14, 0, 59}));
        EXPECT_EQ(manager.CurrentStamina, c.expected);
        engine().destroy(manager.gameObject());
        step();
    }
}

TEST_F(Stamina, AnUnreadableOrMissingExitTimeSkipsTheCatchUp) {
    platform::log::ScopedCapture log;
    GameManager& manager = addGameManager();
    loadFromCloud(manager, 10);  // first run: no exit time stored
    EXPECT_EQ(manager.CurrentStamina, 10);

    for (const char* text : {"", "yesterday", "2025-02-29T10:00:00", "2025-03-08 14:00"}) {
        log->clear();
        platform::Preferences::instance().setString(kExitTimeKey, text);
        advanceClock(1h);
        loadFromCloud(manager, 10);
        EXPECT_EQ(manager.CurrentStamina, 10) << text;
        EXPECT_TRUE(log->contains("cannot be read", platform::log::Level::warning)) << text;
    }
    EXPECT_TRUE(saves.lines.empty());
}

TEST_F(Stamina, LiveStepsComeTimeMinutePlusOneClockMinutesApart) {
    GameManager& manager = addGameManager();
    manager.CurrentStamina = 10;
    step();  // the clock starts at 14:00
    auto staminaAt = [&](std::chrono::minutes sinceStart) {
        setClock(kStart);
        advanceClock(sinceStart);
        step();
        return manager.CurrentStamina;
    };
    EXPECT_EQ(staminaAt(5min), 10) << "minute 5 is not past the due minute";
    EXPECT_EQ(staminaAt(6min), 11);
    EXPECT_EQ(staminaAt(11min), 11);
    EXPECT_EQ(staminaAt(12min), 12);
    EXPECT_TRUE(saves.lines.empty()) << "the live step saves nothing";
}

TEST_F(Stamina, LiveRegenerationGoesOnAcrossTheHourAndTheYear) {
    setClock(CivilDateTime{2025, 12, 31, 23, 57, 0});
    GameManager& manager = addGameManager();
    manager.CurrentStamina = 10;
    step();
    setClock(CivilDateTime{2026, 1, 1, 0, 3, 0});
    step();
    EXPECT_EQ(manager.CurrentStamina, 11);
}

TEST_F(Stamina, ALiveStepIsNotCappedButStopsAtTheCap) {
    GameManager& manager = addGameManager();
    manager.CurrentStamina = 29;
    manager.AddStamina = 3;
    step();
    advanceClock(6min);
    step();
    EXPECT_EQ(manager.CurrentStamina, 32);
    advanceClock(60min);
    step();
    EXPECT_EQ(manager.CurrentStamina, 32);

    manager.CurrentStamina = 30;  // exactly full
    manager.AddStamina = 1;
    advanceClock(60min);
    step();
    EXPECT_EQ(manager.CurrentStamina, 30);
}

TEST_F(Stamina, StaminaSpentAfterBeingFullRegainsAStepAtTheNextFixedStep) {
    GameManager& manager = addGameManager();
    manager.CurrentStamina = 30;
    step();
    advanceClock(45min);
    step();
    ASSERT_EQ(manager.CurrentStamina, 30);
    manager.CurrentStamina -= 5;  // a level entry
    step();
    EXPECT_EQ(manager.CurrentStamina, 26);
    step();
    EXPECT_EQ(manager.CurrentStamina, 26) << "the next step is due timeMinute minutes later";
}

}  // namespace
}  // namespace game::testing

// The GameManager's single instance, the key watch and the pause saves, the caps, the
// level record on the device, and the sound operations.

#include <gtest/gtest.h>

#include "game/progression/tests/progression_fixture.h"
#include "platform/engine/audio/audio_player.h"
#include "platform/engine/audio/audio_system.h"
#include "platform/engine/audio/headless_audio_backend.h"
#include "platform/engine/device/device.h"

namespace game::testing {
namespace {

using platform::engine::device::Device;
using platform::engine::device::Key;
using platform::engine::device::PlatformKind;
using Strings = std::vector<std::string>;

using GameManagerTest = ProgressionTest;

// The copy carries 5 experience and the first 120, so the value left at the end tells which of the
// two survived.
TEST_F(GameManagerTest, ACopyFromALaterSceneLoadDestroysItselfAndTheFirstStays) {
    GameManager& first = addGameManager();
    first.xp = 120;
    engine().scenes().add(1, "home", [](platform::engine::Engine& target) {
        GameManager& copy = target.createObject("GameManager").addComponent<GameManager>();
        copy.xp = 5;
    });
    // The first manager asks to be kept across loads in onStart, so it needs a turn before the
    // scene changes.
    step();
    engine().loadScene(1);
    // Two turns leave room for the load and for the copy's removal before the managers are
    // counted.
    step();
    step();
    ASSERT_EQ(GameManager::instance, &first);
    EXPECT_EQ(first.xp, 120);
    EXPECT_EQ(engine().findComponents<GameManager>().size(), 1u);
    EXPECT_EQ(engine().findObject("GameManager"), &first.gameObject());
}

// Stamina stays at 17 and the time at 14:00:00 in every case because the test clock stands still,
// so no regeneration step falls due.
TEST_F(GameManagerTest, EscapeOrHomeOnAPhoneSavesStaminaThenTheExitTime) {
    struct Case {
        PlatformKind platform;
        Key key;
        bool saves;
    };
    const Case cases[] = {
        {PlatformKind::android, Key::escape, true},  {PlatformKind::android, Key::home, true},
        {PlatformKind::iOS, Key::escape, true},      {PlatformKind::iOS, Key::home, true},
        {PlatformKind::desktop, Key::escape, false},
    };
    GameManager& manager = addGameManager();
    manager.CurrentStamina = 17;
    step();
    for (const Case& c : cases) {
        saves.lines.clear();
        // Emptied for each case, so that an exit time found below was written by this case and not
        // by the one before.
        freshPreferences();
        Device& device = Device::of(engine());
        device.setPlatform(c.platform);
        device.press(c.key);
        runner.step(0.06);  // three fixed steps see the key that went down this turn
        device.release(c.key);
        // This turn lets the key press pass before the next case, and a second save made in it
        // would show up as extra lines.
        step();
        const Strings expected =
            c.saves ? Strings{"儲存體力 17", "儲存時間 2025-03-08T14:00:00"} : Strings{};
        EXPECT_EQ(saves.lines, expected) << static_cast<int>(c.platform);
        EXPECT_EQ(platform::Preferences::instance().hasKey(kExitTimeKey), c.saves)
            << "written even though the application stays in front";
    }
}

// The return to the front is sent first, while the list is still empty, so a save made by it could
// not hide among those of the pause.
TEST_F(GameManagerTest, GoingToTheBackgroundSavesAndComingBackDoesNot) {
    GameManager& manager = addGameManager();
    manager.CurrentStamina = 9;
    step();
    engine().sendApplicationPause(false);
    EXPECT_TRUE(saves.lines.empty());
    engine().sendApplicationPause(true);
    EXPECT_EQ(saves.lines, (Strings{"儲存體力 9", "儲存時間 2025-03-08T14:00:00"}));
    saves.lines.clear();
    manager.DesktopSaveTime();
    EXPECT_EQ(saves.lines, Strings{"儲存時間 2025-03-08T14:00:00"});
}

// The fixture's registration is in place at the start. A second one replaces it, and then the two
// end in the order they were made.
TEST_F(GameManagerTest, OnlyTheEndOfTheRegistrationInPlaceClearsIt) {
    ASSERT_EQ(progressionSaves(), &saves);
    {
        RecordingSaves later;
        ProgressionSavesRegistration replacing(later);
        EXPECT_EQ(progressionSaves(), &later);
        // The earlier registration finds a pointer other than its own in place and leaves it
        // alone.
        registration.reset();
        EXPECT_EQ(progressionSaves(), &later) << "the replaced one's end leaves the later";
    }
    // The later registration ended with the block and cleared the pointer; the replaced one does
    // not come back.
    EXPECT_EQ(progressionSaves(), nullptr);
}

// The exit time is a device preference, but it is written through the registered saves too, so
// without them neither value is stored.
TEST_F(GameManagerTest, WithoutCloudThePauseSavesNothing) {
    registration.reset();
    GameManager& manager = addGameManager();
    step();
    manager.OnApplicationPause(true);
    EXPECT_TRUE(saves.lines.empty());
    EXPECT_FALSE(platform::Preferences::instance().hasKey(kExitTimeKey));
}

TEST_F(GameManagerTest, TheRewardCapLimitsExperienceAndCarrots) {
    struct Case {
        int xp, carrots, expectedXp, expectedCarrots;
    };
    // One case above both caps, one exactly on them and one below, where nothing may change.
    const Case cases[] = {
        {10'000'000, 1'000'000, 9'999'999, 999'999},
        {9'999'999, 999'999, 9'999'999, 999'999},
        {120, 45, 120, 45},
    };
    GameManager& manager = addGameManager();
    for (const Case& c : cases) {
        manager.xp = c.xp;
        manager.胡蘿蔔 = c.carrots;
        manager.獎勵上限();
        EXPECT_EQ(manager.xp, c.expectedXp);
        EXPECT_EQ(manager.胡蘿蔔, c.expectedCarrots);
    }
}

TEST_F(GameManagerTest, TheLevelRecordIsWrittenToDiskAndReadBackOnlyWhenStored) {
    GameManager& manager = addGameManager();
    manager.PartOneCurrentLevelNumber = 1;
    manager.關卡紀錄內部載入();
    EXPECT_EQ(manager.PartOneCurrentLevelNumber, 1) << "a first run keeps the configured start";

    manager.PartOneCurrentLevelNumber = 4;
    manager.關卡紀錄內部儲存();
    // A second Preferences object reads the file itself, so the 4 must have reached the disk and
    // not just the memory of the shared instance.
    const platform::Preferences onDisk(platform::Preferences::instance().file());
    EXPECT_EQ(onDisk.getInt("PartOneCurrentLevelNumber"), 4);

    // Set back to 1 so that the 4 expected below can come only from the stored record.
    manager.PartOneCurrentLevelNumber = 1;
    manager.關卡紀錄內部載入();
    EXPECT_EQ(manager.PartOneCurrentLevelNumber, 4);
}

// Gives the manager an effects player and a music player on objects with different names, so a
// record's source shows which of them played.
class Sound : public GameManagerTest {
  protected:
    Sound() {
        GameManager& manager = addGameManager();
        manager.audioSource = &engine().createObject("audioSource").addComponent<Player>();
        manager.BgmAudioSource = &engine().createObject("BgmAudioSource").addComponent<Player>();
        manager.Button = {"audio/sfx_button.wav", 0.1};
        manager.購買 = {"audio/sfx_purchase.wav", 0.4};
    }
    using Player = platform::engine::audio::AudioPlayer;
    using Kind = platform::engine::audio::AudioRecord::Kind;
    // Relies on the constructor's addGameManager having set the instance; no turn has to run
    // first.
    GameManager& manager() { return *GameManager::instance; }
    Player& music() { return *manager().BgmAudioSource; }
    const std::vector<platform::engine::audio::AudioRecord>& records() {
        auto& system = platform::engine::audio::AudioSystem::of(engine());
        // The cast holds because the fixture's runner is headless; with another backend it would
        // be undefined behaviour.
        return static_cast<platform::engine::audio::HeadlessAudioBackend&>(system.backend())
            .records();
    }
};

TEST_F(Sound, ButtonAndPurchaseSoundsPlayOnceOnTheEffectsPlayer) {
    manager().按鈕MC();
    manager().購買MC();
    ASSERT_EQ(records().size(), 2u);
    EXPECT_EQ(records()[0].kind, Kind::oneShot);
    EXPECT_EQ(records()[0].clip, "audio/sfx_button.wav");
    EXPECT_EQ(records()[0].source, "audioSource");
    EXPECT_EQ(records()[1].clip, "audio/sfx_purchase.wav");
}

// A step of 0.02 s lowers the volume by 0.5 x 0.02 = 0.01, so the fade from 1 to 0 takes about 100
// steps.
TEST_F(Sound, TheMusicFadesOutAtHalfAVolumePerSecondThenLoadsTheNextClip) {
    const platform::engine::data::AudioClip map{"audio/music_map.wav", 0};
    const platform::engine::data::AudioClip battle{"audio/music_battle.wav", 0};
    manager().Bgm(map);
    EXPECT_TRUE(music().isPlaying());
    EXPECT_FLOAT_EQ(music().volume(), 1);

    // Stands in for a leaving scene, which calls BgmSwitch once in each fixed step.
    struct Fader : platform::engine::Component {
        platform::engine::data::AudioClip next;
        void onFixedUpdate() override { GameManager::instance->BgmSwitch(next); }
    };
    auto& fader = engine().createObject("Fader").addComponent<Fader>();
    fader.next = battle;
    for (int i = 0; i < 50; ++i) {
        step();
    }
    // 50 steps take off 0.5; the music is still audible, so the old clip must still be set.
    EXPECT_NEAR(music().volume(), 0.5, 1e-4);
    EXPECT_EQ(music().clip().name, map.name);
    // 110 steps in all, ten more than the fade needs. That leaves room for rounding and also
    // covers calls made after silence.
    for (int i = 0; i < 60; ++i) {
        step();
    }
    EXPECT_FLOAT_EQ(music().volume(), 0);
    EXPECT_EQ(music().clip().name, battle.name) << "loaded";
    // The one play counted is that of Bgm(map); loading the battle clip must add none.
    const auto plays = std::count_if(records().begin(), records().end(),
                                     [](const auto& r) { return r.kind == Kind::play; });
    EXPECT_EQ(plays, 1) << "the next clip is not started by the fade";

    // A fader left alive would lower the volume of the new music again from the next step on.
    engine().destroy(fader);
    manager().Bgm(battle);
    // Bgm has to raise the volume from the 0 that the fade left behind.
    EXPECT_FLOAT_EQ(music().volume(), 1);
    EXPECT_EQ(records().back().clip, battle.name);
}

}  // namespace
}  // namespace game::testing

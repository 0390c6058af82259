/*
 * Moves the player's stamina along with the clock, stores progress and plays effects and music. A
 * fixed step first looks at the phone keys, then adds at most one regeneration step; the catch-up
 * for time away is a separate call that needs CurrentStamina and timeNow already filled. The level
 * number and the credited exit time go straight to the device preferences, while stamina and exit
 * time are saved through progressionSaves(), which may be null.
 */
#include "game/progression/game_manager.h"

#include <algorithm>
#include <limits>

#include "game/progression/exit_time.h"
#include "game/progression/progression_saves.h"
#include "platform/clock/clock.h"
#include "platform/engine/audio/audio_player.h"
#include "platform/engine/data/fields.h"
#include "platform/engine/device/device.h"
#include "platform/engine/engine.h"
#include "platform/engine/single_instance.h"
#include "platform/engine/ui/text.h"
#include "platform/log/log.h"
#include "platform/prefs/preferences.h"

namespace game {
namespace {

// The level number is stored on devices under this key; a changed key would leave the records
// already there unread.
constexpr std::string_view kLevelNumberKey = "PartOneCurrentLevelNumber";
constexpr double kMusicFadePerSecond = 0.5;

platform::Preferences& devicePreferences() {
    return platform::Preferences::instance();
}

}  // namespace

void GameManager::獎勵上限() {
    xp = std::min(xp, MaxXp);
    胡蘿蔔 = std::min(胡蘿蔔, Max胡蘿蔔);
}

void GameManager::Update統帥力(platform::engine::ui::Text& text) const {
    text.setText(std::to_string(CurrentStamina) + "/" + std::to_string(maxStamina));
}

void GameManager::UpdateXP(platform::engine::ui::Text& text) const {
    text.setText("XP:" + std::to_string(xp));
}

void GameManager::關卡紀錄內部儲存() {
    platform::Preferences& preferences = devicePreferences();
    preferences.setInt(kLevelNumberKey, PartOneCurrentLevelNumber);
    preferences.save();
}

void GameManager::關卡紀錄內部載入() {
    const platform::Preferences& preferences = devicePreferences();
    if (preferences.hasKey(kLevelNumberKey)) {
        PartOneCurrentLevelNumber = preferences.getInt(kLevelNumberKey, PartOneCurrentLevelNumber);
    }
}

void GameManager::體力回復計算() {
    // With timeMinute 5 and the last step in minute 100, minute 105 still returns here and minute
    // 106 gives the step.
    if (platform::clock::nowMinuteNumber() <= NextMinuteNum) {
        return;
    }
    // While stamina is full the next step stays due, so spending it regains a step at
    // once.
    if (CurrentStamina >= maxStamina) {
        return;
    }
    platform::log::info("更新體力");
    // Not capped: a step may end up to AddStamina - 1 above the cap.
    CurrentStamina += AddStamina;
    // Counting restarts from now and not from the missed mark, so a clock that jumps an hour ahead
    // gives one step here, not twelve.
    MinuteNum = platform::clock::nowMinuteNumber();
    NextMinuteNum = MinuteNum + timeMinute;
}

void GameManager::後台體力回復計算() {
    platform::Preferences& preferences = devicePreferences();
    if (!preferences.hasKey(kExitTimeKey)) {
        return;  // first run on this device
    }
    const std::string exitText = preferences.getString(kExitTimeKey);
    if (preferences.hasKey(kCreditedExitTimeKey) &&
        preferences.getString(kCreditedExitTimeKey) == exitText) {
        platform::log::info("stamina: the time away since {} is already credited", exitText);
        return;
    }
    const auto parsed = parseExitTime(exitText);
    if (!parsed) {
        platform::log::warning("stamina: the stored exit time '{}' cannot be read; no catch-up",
                               exitText);
        return;
    }
    // Returning before the exit time is marked as credited leaves this time away open for a later
    // load with a valid time.
    if (!platform::clock::isValid(timeNow)) {
        platform::log::warning("stamina: no valid time of the stamina load; no catch-up");
        return;
    }
    timeExit = *parsed;
    // Marked and written before the stamina is touched: whichever way the method ends from here,
    // the same exit time is not credited again.
    preferences.setString(kCreditedExitTimeKey, exitText);
    preferences.save();

    const std::int64_t away =
        platform::clock::toTicks(timeNow) - platform::clock::toTicks(timeExit);
    // No return is needed: the negative span becomes 0 minutes below, which gives 0 steps.
    if (away < 0) {
        platform::log::warning("stamina: the clock is before the exit time {}; no catch-up",
                               exitText);
    }
    紀錄離開到現在時間(away);
    platform::log::info("stamina: {} minutes away", Minute);
    // Prizes may lift stamina above maxStamina; without this return the minimum below would cut 40
    // down to a cap of 30.
    if (CurrentStamina >= maxStamina) {
        return;
    }
    // Whole steps only: 17 minutes at 5 per step give 3 and the other 2 minutes are dropped, so
    // with AddStamina 1 a stamina of 12 becomes 15. A timeMinute of 0 gives no steps instead of a
    // division by zero.
    const std::int64_t steps = timeMinute > 0 ? Minute / timeMinute : 0;
    // The sum stays in 64 bits until the minimum has brought it back into 32-bit range.
    const std::int64_t regained = static_cast<std::int64_t>(CurrentStamina) + steps * AddStamina;
    CurrentStamina = static_cast<std::int32_t>(std::min<std::int64_t>(regained, maxStamina));
    // The exit time is used up now, so the regained stamina has to reach the cloud record or the
    // next load would lose it.
    if (ProgressionSaves* saves = progressionSaves()) {
        saves->儲存體力();
    }
}

void GameManager::紀錄離開到現在時間(std::int64_t timePassedTicks) {
    const std::int64_t minutes = timePassedTicks / platform::clock::ticksPerMinute;
    Minute = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(minutes, 0, std::numeric_limits<std::int32_t>::max()));
}

void GameManager::SaveTime() {
    auto& device = platform::engine::device::Device::of(engine());
    const auto kind = device.platform();
    if (kind != platform::engine::device::PlatformKind::android &&
        kind != platform::engine::device::PlatformKind::iOS) {
        return;
    }
    const bool pressed = device.keyDown(platform::engine::device::Key::escape) ||
                         device.keyDown(platform::engine::device::Key::home);
    // A key that went down in this turn is seen by each of the turn's fixed steps; one
    // press saves once.
    const std::uint64_t turn = time().frameCount();
    if (pressed && keyWatchTurn_ != turn) {
        keyWatchTurn_ = turn;
        OnApplicationPause(true);
    }
}

void GameManager::OnApplicationPause(bool pause) {
    if (!pause) {
        return;
    }
    if (ProgressionSaves* saves = progressionSaves()) {
        saves->儲存體力();
        saves->儲存時間();
    }
}

void GameManager::DesktopSaveTime() {
    if (ProgressionSaves* saves = progressionSaves()) {
        saves->儲存時間();
    }
}

void GameManager::按鈕MC() {
    if (auto* player = audioSource.get()) {
        player->playOneShot(Button);
    }
}

void GameManager::購買MC() {
    if (auto* player = audioSource.get()) {
        player->playOneShot(購買);
    }
}

void GameManager::Bgm(const data::AudioClip& clip) {
    if (auto* player = BgmAudioSource.get()) {
        player->setClip(clip);
        // A finished fade leaves the player at volume 0; without this the new music would be
        // silent.
        player->setVolume(1);
        player->play();
    }
}

void GameManager::BgmSwitch(const data::AudioClip& clip) {
    auto* player = BgmAudioSource.get();
    if (player == nullptr) {
        return;
    }
    // At a step of 0.02 s the volume drops by 0.01, so full volume takes about 100 calls to fall
    // silent.
    const double lowered = player->volume() - kMusicFadePerSecond * time().deltaTime();
    player->setVolume(static_cast<float>(std::max(lowered, 0.0)));
    if (player->volume() <= 0) {
        player->setClip(clip);
    }
}

// The strings are the names data uses for these members, so renaming one means changing the data
// too. Members left out, such as MinuteNum and currentLevelXp, are state of the running game.
void GameManager::describe(data::Fields<GameManager>& f) {
    f("背景編號", &GameManager::背景編號)("SuperMaxStamina", &GameManager::SuperMaxStamina)(
        "maxStamina", &GameManager::maxStamina)("CurrentStamina", &GameManager::CurrentStamina)(
        "AddStamina", &GameManager::AddStamina)("timeMinute", &GameManager::timeMinute)(
        "MaxXp", &GameManager::MaxXp)("xp", &GameManager::xp)("Max胡蘿蔔", &GameManager::Max胡蘿蔔)(
        "胡蘿蔔", &GameManager::胡蘿蔔)("PartOneMaxLevel", &GameManager::PartOneMaxLevel)(
        "PartOneCurrentLockOffLevel", &GameManager::PartOneCurrentLockOffLevel)(
        "PartOneCurrentLevelNumber", &GameManager::PartOneCurrentLevelNumber)(
        "BGM", &GameManager::BGM)("audioSource", &GameManager::audioSource)(
        "BgmAudioSource", &GameManager::BgmAudioSource)("前言bgm", &GameManager::前言bgm)(
        "bgm", &GameManager::bgm)("battleBgm", &GameManager::battleBgm)("購買", &GameManager::購買)(
        "Button", &GameManager::Button)
        .method("獎勵上限", &GameManager::獎勵上限)
        .method("關卡紀錄內部儲存", &GameManager::關卡紀錄內部儲存)
        .method("關卡紀錄內部載入", &GameManager::關卡紀錄內部載入)
        .method("DesktopSaveTime", &GameManager::DesktopSaveTime)
        .method("按鈕MC", &GameManager::按鈕MC)
        .method("購買MC", &GameManager::購買MC);
}

void GameManager::onCreate() {
    platform::engine::claimSingleInstance(instance, *this);
}

// timeMinute must be set by now, because the first live step is counted from this moment.
void GameManager::onStart() {
    gameObject().keepAcrossLoads();
    MinuteNum = platform::clock::nowMinuteNumber();
    NextMinuteNum = MinuteNum + timeMinute;
}

void GameManager::onFixedUpdate() {
    // The key watch comes first, so a save made by a key press holds the stamina from before this
    // step's regeneration.
    SaveTime();
    體力回復計算();
}

void GameManager::onApplicationPause(bool paused) {
    OnApplicationPause(paused);
}

void GameManager::onDestroy() {
    platform::engine::releaseSingleInstance(instance, *this);
}

}  // namespace game

#pragma once
// The player's progression while the game runs: the one live instance, made in the
// start-up scene and kept across scene loads. It holds stamina with its regeneration in
// real time, experience, carrots, the level record, the rewards and enemy set-up of the
// level being played, the prize bag, the next battle's background, and the two audio
// players with their clips.
//
// Stamina regenerates on the local clock counted in whole minutes: live, each fixed step
// while the game runs (體力回復計算), and once per time away, after the cloud record has
// set the stamina (後台體力回復計算). Each time away is credited once: the exit time
// credited is remembered on the device, so a reload of the cloud record (a reconnection,
// a restart without a new exit) credits nothing more, and a clock set back to before the
// exit time credits nothing.
//
// Game thread: every member.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/civil_date_time.h"
#include "platform/engine/component.h"
#include "platform/engine/data/fields_fwd.h"
#include "platform/engine/ref.h"

namespace platform::engine::audio {
class AudioPlayer;
}
namespace platform::engine::ui {
class Text;
}

namespace game {

namespace data = platform::engine::data;
struct PrizeItem;

class GameManager : public platform::engine::Component {
  public:
    static inline GameManager* instance = nullptr;  // the single live instance

    std::int32_t 背景編號 = 0;            // background set of the next battle (0, 1 or 2)
    std::int32_t SuperMaxStamina = 9999;  // cap of stamina added by prizes
    std::int32_t maxStamina = 0;          // configured: regeneration cap, shown as "/max"
    std::int32_t CurrentStamina = 0;
    std::int32_t AddStamina = 0;     // configured: stamina of one regeneration step
    std::int64_t MinuteNum = 0;      // clock minute of the last regeneration step
    std::int64_t NextMinuteNum = 0;  // a step is due once the clock minute is past this
    std::int32_t timeMinute = 0;     // configured: minutes per regeneration step, >= 1
    std::int32_t MaxXp = 9999999;
    std::int32_t xp = 0;
    std::int32_t Max胡蘿蔔 = 999999;
    std::int32_t 胡蘿蔔 = 0;
    std::int32_t currentLevelXp = 0;              // paid if the level being played is won
    std::int32_t currentLevel胡蘿蔔 = 0;          // paid if the level being played is won
    std::int32_t PartOneMaxLevel = 0;             // configured: number of the map's last level
    std::int32_t PartOneCurrentLockOffLevel = 0;  // highest unlocked level
    std::int32_t PartOneCurrentLevelNumber = 0;   // configured start: level last entered
    bool BGM = false;                             // the music switch
    platform::clock::CivilDateTime timeNow;       // when the cloud record set the stamina
    platform::clock::CivilDateTime timeExit;      // the exit time read back
    std::int32_t Minute = 0;                      // whole minutes from timeExit to timeNow
    bool 倉庫少1 = false;                   // a prize kind ran out: the warehouse view rebuilds
    std::vector<std::int32_t> EnemyNumber;  // the level's enemy roster (catalog indices)
    std::int32_t EnemyHouseNumber = 0;
    std::int32_t EnemyBulWarkHP = 0;
    std::int32_t EnemyBulWarkLV = 0;
    std::map<std::string, std::shared_ptr<PrizeItem>> 獎品背包;  // prize bag, by prize name
    platform::engine::Ref<platform::engine::audio::AudioPlayer> audioSource;     // effects
    platform::engine::Ref<platform::engine::audio::AudioPlayer> BgmAudioSource;  // music
    data::AudioClip 前言bgm;  // prologue music (start-up and login)
    data::AudioClip bgm;      // menu and map music
    data::AudioClip battleBgm;
    data::AudioClip 購買;  // purchase sound
    data::AudioClip Button;

    // Reward cap: experience at most MaxXp, carrots at most Max胡蘿蔔.
    void 獎勵上限();
    // "12/30": stamina and its cap.
    void Update統帥力(platform::engine::ui::Text& text) const;
    // "XP:120".
    void UpdateXP(platform::engine::ui::Text& text) const;
    // The level record to the device ("PartOneCurrentLevelNumber"), written at once.
    void 關卡紀錄內部儲存();
    // The level record from the device, when it holds one.
    void 關卡紀錄內部載入();
    // One live regeneration step (every fixed step).
    void 體力回復計算();
    // The catch-up for the time away; run after the cloud record set CurrentStamina and
    // timeNow. Never throws: an exit time that cannot be read skips the catch-up.
    void 後台體力回復計算();
    // Minute = the whole minutes of `timePassedTicks` (100 ns); 0 for a negative span.
    void 紀錄離開到現在時間(std::int64_t timePassedTicks);
    // The key watch: Escape or Home on a phone saves as a pause does (every fixed step).
    void SaveTime();
    // The pause handler: going to the background saves stamina and the exit time.
    void OnApplicationPause(bool pause);
    // The exit time only (for a control on desktops).
    void DesktopSaveTime();
    // Button sound and purchase sound, once, over whatever plays.
    void 按鈕MC();
    void 購買MC();
    // Starts `clip` as the music at full volume.
    void Bgm(const data::AudioClip& clip);
    // One step of the music's fade-out (0.5 volume per second); once silent, `clip` is
    // loaded, not started. Leaving scenes call it each step until the next scene's Bgm.
    void BgmSwitch(const data::AudioClip& clip);

    static void describe(data::Fields<GameManager>& f);

  protected:
    void onCreate() override;
    void onStart() override;
    void onFixedUpdate() override;
    void onApplicationPause(bool paused) override;
    void onDestroy() override;

  private:
    std::uint64_t keyWatchTurn_ = 0;  // the turn whose Escape or Home was already handled
};

}  // namespace game

#pragma once
// The cloud saves that progression asks for: the stamina and a unit's level go to the
// player's cloud record, the exit time to the device. The cloud component implements
// them and registers itself for as long as it lives; a game without cloud has none
// registered, and progression then skips its saves. Game thread.

#include <string>

namespace game {

class ProgressionSaves {
  public:
    virtual ~ProgressionSaves() = default;
    // GameManager::CurrentStamina to the cloud record ("CurrentStamina").
    virtual void 儲存體力() = 0;
    // The current local time to the preferences as "timeExit" (exit_time.h).
    virtual void 儲存時間() = 0;
    // One attribute of the player's cloud record, as decimal text.
    virtual void SetItemAttribute(const std::string& name, const std::string& value) = 0;
};

// The registered saves; nullptr in a game without cloud.
ProgressionSaves* progressionSaves();

// Registers `saves` while it lives. A later registration replaces an earlier one; only
// the end of the one in place clears it.
class ProgressionSavesRegistration {
  public:
    explicit ProgressionSavesRegistration(ProgressionSaves& saves);
    ~ProgressionSavesRegistration();
    ProgressionSavesRegistration(const ProgressionSavesRegistration&) = delete;
    ProgressionSavesRegistration& operator=(const ProgressionSavesRegistration&) = delete;

  private:
    ProgressionSaves* saves_;
};

}  // namespace game

#pragma once
// The loads a login starts (the player record; the prizes with their probabilities;
// the store names) and how each ended. The busy overlay a login shows stays until the
// last of them has ended, whether it succeeded or not, so that one failed load cannot
// leave the screen blocked; what failed can then be started again.
//
// Game thread.

#include <array>
#include <string_view>
#include <vector>

namespace game {

enum class LoginLoad { playerRecord, prizes, storeNames };

class LoginLoads {
  public:
    static constexpr std::size_t kCount = 3;

    // `load` is under way (again).
    void begin(LoginLoad load);
    // `load` has ended. True when it was the last one under way. A load that was not
    // under way changes nothing (a save's result, a load of a replaced connection).
    bool end(LoginLoad load, bool succeeded);
    bool pending() const;
    // The loads whose last run failed, in the order of LoginLoad.
    std::vector<LoginLoad> failed() const;
    // Forgets every load (a new connection).
    void clear();

  private:
    enum class State { idle, running, succeeded, failed };
    std::array<State, kCount> states_{};
};

std::string_view loginLoadName(LoginLoad load);

}  // namespace game

#pragma once
// Where the time of a login goes: for each connection the moment of its launch and of
// each login state as the game thread saw it, summed up per stage (from the previous
// state, or the launch, to this one). Game thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace soak {

class LoginStages {
  public:
    using Clock = std::chrono::steady_clock;

    explicit LoginStages(std::size_t connections);

    void launched(std::size_t connection, Clock::time_point at);
    // A login state (100 ... 600) or, with kCompletion, the completion report.
    void reached(std::size_t connection, std::int32_t state, Clock::time_point at);

    static constexpr std::int32_t kCompletion = -1;

    struct Stage {
        std::string name;
        long count = 0;
        double meanMs = 0;
        double maxMs = 0;
    };
    // In login order; stages no connection reached are left out.
    std::vector<Stage> summary() const;

  private:
    static constexpr std::size_t kStages = 7;  // 100 300 310 400 410 600 completion
    static int stageIndex(std::int32_t state);

    struct Timeline {
        Clock::time_point launched{};
        Clock::time_point at[kStages]{};
        bool reached[kStages]{};
    };
    std::vector<Timeline> timelines_;
};

}  // namespace soak

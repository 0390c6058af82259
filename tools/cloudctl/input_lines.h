#pragma once
// Reads standard input line by line on a background thread and hands each line, then
// the end of input, to the game thread through the loop's run queue.

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace cloudctl {

class GameLoop;

class InputLines {
  public:
    // Starts reading at once. `onLine` and `onEnd` run on the game thread.
    InputLines(GameLoop& loop, std::function<void(std::string)> onLine,
               std::function<void()> onEnd);
    // Stops the reader (it looks at its stop request ten times a second) and joins it.
    ~InputLines();
    InputLines(const InputLines&) = delete;
    InputLines& operator=(const InputLines&) = delete;

  private:
    void readLoop(const std::stop_token& stop);

    GameLoop& loop_;
    // Shared with the work posted to the game thread, which may run after this is gone.
    std::shared_ptr<const std::function<void(std::string)>> onLine_;
    std::shared_ptr<const std::function<void()>> onEnd_;
    std::jthread reader_;  // last: stopped and joined first
};

}  // namespace cloudctl

/*
 * Collects bytes from standard input on a reader thread and posts every complete line, without its
 * newline, to the game loop. At the end of input it posts an unfinished last line and then the end
 * notice, in that order. The reader posts through a reference, so the loop must outlive this
 * object.
 */
#include "tools/cloudctl/input_lines.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/log/log.h"
#include "tools/cloudctl/game_loop.h"

namespace cloudctl {

InputLines::InputLines(GameLoop& loop, std::function<void(std::string)> onLine,
                       std::function<void()> onEnd)
    : loop_(loop),
      onLine_(std::make_shared<const std::function<void(std::string)>>(std::move(onLine))),
      onEnd_(std::make_shared<const std::function<void()>>(std::move(onEnd))),
      reader_([this](const std::stop_token& stop) { readLoop(stop); }) {}

InputLines::~InputLines() {
    reader_.request_stop();
    if (reader_.joinable()) {
        reader_.join();
    }
}

// Reader thread. poll with a short time-out instead of a blocking read, so that the
// thread ends when asked even while the other end of the pipe stays open.
void InputLines::readLoop(const std::stop_token& stop) {
    // Carries a partial line over to the next read: after "ab\ncd" the line "ab" is posted and
    // "cd" waits here.
    std::string pending;
    char buffer[4096];
    while (!stop.stop_requested()) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, 100);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            platform::log::error("cloudctl: polling standard input failed (errno {})", errno);
            break;
        }
        if (ready == 0) {
            continue;
        }
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of input; other read errors are treated the same way, so the end notice
        // still goes out.
        if (n <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            loop_.post([onLine = onLine_, line = std::move(line)]() mutable {
                (*onLine)(std::move(line));
            });
        }
    }
    // A requested stop drops the partial line and sends no end notice, since the owner is going
    // away and the input has not ended.
    if (stop.stop_requested()) {
        return;
    }
    if (!pending.empty()) {
        loop_.post([onLine = onLine_, line = std::move(pending)]() mutable {
            (*onLine)(std::move(line));
        });
    }
    loop_.post([onEnd = onEnd_] { (*onEnd)(); });
}

}  // namespace cloudctl

#pragma once
// A named thread that can be asked to stop. Its body receives a stop token and is
// expected to return soon after a stop request; the destructor requests the stop
// and joins. Threads of this kind carry a thread-local "background" mark, so code
// that must run on the game thread can refuse them.

#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace platform {

// True on a BackgroundThread, or on a thread that marked itself.
bool isBackgroundThread();

// Marks (or unmarks) the calling thread: for threads made elsewhere (pool
// workers, I/O threads) and for tests.
void markCurrentThreadAsBackground(bool background = true);

// Marks the calling thread for its lifetime and restores the previous mark after.
class ScopedBackgroundMark {
  public:
    explicit ScopedBackgroundMark(bool background = true);
    ~ScopedBackgroundMark();
    ScopedBackgroundMark(const ScopedBackgroundMark&) = delete;
    ScopedBackgroundMark& operator=(const ScopedBackgroundMark&) = delete;

  private:
    bool previous_;
};

class BackgroundThread {
  public:
    using Body = std::function<void(std::stop_token)>;

    // An empty object that runs nothing.
    BackgroundThread() = default;
    // Starts `body` at once on a new thread named `name` (the system keeps the
    // first 15 bytes). An exception escaping `body` is logged and ends the thread.
    BackgroundThread(std::string name, Body body);
    // requestStop(), then join(); see join() for the case of the thread itself.
    ~BackgroundThread();

    BackgroundThread(BackgroundThread&&) noexcept = default;
    // Stops and joins the thread this object held before taking the other's.
    BackgroundThread& operator=(BackgroundThread&& other) noexcept;
    BackgroundThread(const BackgroundThread&) = delete;
    BackgroundThread& operator=(const BackgroundThread&) = delete;

    const std::string& name() const { return name_; }
    // Returns false when there was nothing to stop or a stop was already requested.
    bool requestStop() { return thread_.request_stop(); }
    std::stop_token stopToken() const { return thread_.get_stop_token(); }
    bool joinable() const { return thread_.joinable(); }
    // True when called on this object's thread.
    bool isCurrentThread() const { return thread_.get_id() == std::this_thread::get_id(); }

    // Waits for the body to return. Called on the thread itself (the last owner
    // released from inside the body), it detaches instead, since a thread cannot
    // wait for itself; the body then finishes on its own.
    void join();

  private:
    std::string name_;
    std::jthread thread_;
};

}  // namespace platform

#pragma once
// The process-wide threading-mode switches. Any thread may read or set them.

#include <atomic>

namespace cloud {

class _ThreadModel_ {
  public:
    // Created on first use (thread-safe); lives for the whole process.
    static _ThreadModel_& instance();

    // Nothing sets it. When true, a connection could be constructed on a background
    // thread.
    std::atomic<bool> allowThread{false};
    // Set by the engine launch and by the account service's engine set-up; read by
    // the messaging startup.
    std::atomic<bool> UsePSTA{false};
    // Set by every launch; nothing reads it.
    std::atomic<bool> UseASYNC{false};

  private:
    _ThreadModel_() = default;
};

}  // namespace cloud

#pragma once
// An event that lets exactly one wait through per set(): the wait that passes
// resets it. A set() with nobody waiting is kept for the next wait; two sets with
// nobody waiting in between count as one. Any thread may call any method; the
// methods (set, reset, dispose, the waits) are ResetEventCore's.

#include "platform/thread/detail/reset_event_core.h"
#include "platform/thread/wait_result.h"

namespace platform {

class AutoResetEvent : public detail::ResetEventCore {
  public:
    explicit AutoResetEvent(bool initiallySet = false) : ResetEventCore(initiallySet, true) {}
};

}  // namespace platform

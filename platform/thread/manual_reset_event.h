#pragma once
// An event that stays set until reset: set() wakes every waiter, and later waits
// pass until reset(). Any thread may call any method; the methods (set, reset,
// dispose, the waits) are ResetEventCore's.

#include "platform/thread/detail/reset_event_core.h"
#include "platform/thread/wait_result.h"

namespace platform {

class ManualResetEvent : public detail::ResetEventCore {
  public:
    explicit ManualResetEvent(bool initiallySet = false) : ResetEventCore(initiallySet, false) {}
};

}  // namespace platform
